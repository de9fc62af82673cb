// The MD5 class: the RFC 1321 suite, incremental feeding, digests that do not end the
// message, streams, and agreement with libgcrypt on random input fed in random pieces.
#include "MD5.h"

#include "GcryptPeer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Both fields are zero-terminated, so a message in this table cannot hold a zero byte; the digests
// are lower-case because they are compared as text.
struct Rfc1321Case {
    const char* message;
    const char* digest;
};
const Rfc1321Case kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// The generator is taken by reference and moves on by one draw per byte; a copy would hand every
// call the same bytes. With a fixed seed a failing run repeats exactly.
std::string RandomBytes(std::mt19937& random, size_t length)
{
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Needs 16 readable bytes and puts the high half of each first, so 0xd4 gives "d4". It lets the
// raw result of digest() be checked without going through toString().
std::string HexOf(const unsigned char* digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

// A file of the test's own under the temporary folder, removed at the end.
class TempFile {
public:
    // GetTempFileNameA with 0 picks an unused name and creates the file, which the stream then
    // overwrites. Binary mode keeps "\n" from becoming "\r\n", and the unnamed stream is closed at
    // the end of its statement, so the bytes are on disk before a test opens the path.
    explicit TempFile(const std::string& bytes)
    {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        char name[MAX_PATH];
        GetTempFileNameA(folder, "md5", 0, name);
        m_path = name;
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    ~TempFile() { DeleteFileA(m_path.c_str()); }
    // A copy would delete the same path a second time.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(Md5, Rfc1321SuiteInEveryConstructorAndUpdate)
{
    for (const Rfc1321Case& c : kRfc1321Suite) {
        const std::string message = c.message;
        SCOPED_TRACE(message);
        EXPECT_EQ(MD5(message).toString(), c.digest);
        EXPECT_EQ(MD5(message.data(), static_cast<unsigned>(message.size())).toString(), c.digest);
        MD5 fed;
        fed.update(message);
        EXPECT_EQ(fed.toString(), c.digest);
        // Taken after toString(), so this also shows that one finished digest does not disturb the
        // next.
        EXPECT_EQ(HexOf(fed.digest()), c.digest);
    }
    EXPECT_EQ(MD5().toString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, StringBytesCountPastZeros)
{
    // The explicit length 3 is needed: built from the literal alone, the string would stop after
    // "a".
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(MD5(withZero).toString(), gcrypt_peer::Md5::Of(withZero.data(), 3));
    EXPECT_NE(MD5(withZero).toString(), MD5(std::string("a")).toString());
}

TEST(Md5, NullInputAddsNothing)
{
    // The lengths 5 and 100 must not count either: MD5 hashes the message length too, so counting
    // them alone would change the digest.
    MD5 md5(nullptr, 5);
    md5.update(static_cast<const void*>(nullptr), 100);
    EXPECT_EQ(md5.toString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, PiecesOfEverySizeAroundABlock)
{
    std::mt19937 random(1321);
    const std::string message = RandomBytes(random, 1000);
    const std::string whole = MD5(message).toString();
    for (unsigned piece : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 129u}) {
        SCOPED_TRACE(piece);
        MD5 md5;
        // The last piece may be shorter: with 129, seven pieces cover 903 bytes and the minimum
        // leaves 97.
        for (size_t at = 0; at < message.size(); at += piece)
            md5.update(message.data() + at, static_cast<unsigned>(std::min<size_t>(piece, message.size() - at)));
        EXPECT_EQ(md5.toString(), whole);
    }
}

TEST(Md5, DigestDoesNotEndTheMessage)
{
    std::mt19937 random(7);
    const std::string message = RandomBytes(random, 200);
    // Every length of pending input: below 56 bytes and from 56 to 63, and whole blocks.
    for (size_t split = 0; split <= 130; ++split) {
        SCOPED_TRACE(split);
        // MD5 padding adds at least one byte and an 8-byte length: 55 pending bytes just fill a
        // block (55 + 1 + 8 = 64), while 56 spill into a second one.
        MD5 md5(message.data(), static_cast<unsigned>(split));
        const std::string first = md5.toString();
        EXPECT_EQ(first, gcrypt_peer::Md5::Of(message.data(), split));
        const unsigned char* again = md5.digest();
        EXPECT_EQ(HexOf(again), first) << "a repeated digest is the same";
        // The rest is 70 to 200 bytes, so the message really continues after two digests.
        md5.update(message.data() + split, static_cast<unsigned>(message.size() - split));
        EXPECT_EQ(md5.toString(), gcrypt_peer::Md5::Of(message.data(), message.size()));
    }
}

TEST(Md5, ResetAndCopy)
{
    MD5 md5(std::string("some input"));
    md5.toString();
    // Copied after a digest and before the reset, so the copy must keep its own state and still
    // accept input.
    MD5 copy = md5;
    md5.reset();
    EXPECT_EQ(md5.toString(), "d41d8cd98f00b204e9800998ecf8427e");
    md5.update(std::string("abc"));
    EXPECT_EQ(md5.toString(), "900150983cd24fb0d6963f7d28e17f72");
    copy.update(std::string(" and more"));
    EXPECT_EQ(copy.toString(), MD5(std::string("some input and more")).toString());
}

TEST(Md5, StreamsAreReadToTheEndAndClosed)
{
    std::mt19937 random(99);
    // Around the 1024-byte read size; 0x1A and line ends pass as they are.
    for (size_t length : {0u, 1u, 1023u, 1024u, 1025u, 5000u}) {
        SCOPED_TRACE(length);
        // The four added bytes make even the 0 case a non-empty file, and turn 1023 into 1027.
        const std::string bytes = RandomBytes(random, length) + "\r\n\x1A\n";
        const TempFile file(bytes);
        // In text mode Windows would drop the "\r" and stop at 0x1A. Declared after the file, the
        // stream is also destroyed before the file is deleted.
        std::ifstream stream(file.Path(), std::ios::in | std::ios::binary);
        ASSERT_TRUE(stream.is_open());
        EXPECT_EQ(MD5(stream).toString(), gcrypt_peer::Md5::Of(bytes.data(), bytes.size()));
        EXPECT_FALSE(stream.is_open());
    }
}

TEST(Md5, FailedStreamAddsNothing)
{
    std::ifstream missing("Z:\\no such folder\\no such file.bin", std::ios::in | std::ios::binary);
    MD5 md5(std::string("abc"));
    md5.update(missing);
    EXPECT_EQ(md5.toString(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5(missing).toString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, AgreesWithLibgcryptOnRandomPieces)
{
    std::mt19937 random(20261222);
    for (int round = 0; round < 3000; ++round) {
        // The first 2000 rounds stay below 300 bytes, where padding edges come up often; the
        // others reach 19999.
        const size_t length = random() % (round < 2000 ? 300 : 20000);
        const std::string message = RandomBytes(random, length);
        MD5 md5;
        for (size_t at = 0; at < length;) {
            // A piece of 0 is possible: it makes an empty update and the loop simply draws again.
            const size_t piece = std::min<size_t>(length - at, random() % 200);
            md5.update(message.data() + at, static_cast<unsigned>(piece));
            at += piece;
            if (random() % 8 == 0) md5.digest();  // an early digest changes nothing
        }
        ASSERT_EQ(md5.toString(), gcrypt_peer::Md5::Of(message.data(), length)) << "length " << length;
    }
}

TEST(Md5, BitCountCarriesIntoTheHighWord)
{
    // Past 2^32 bits (512 MiB): the count's high word takes the carry.
    std::vector<char> block(1u << 20);
    // The shift term changes the pattern every 512 bytes; i * 7 alone would repeat every 256.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + (i >> 9));
    MD5 md5;
    gcrypt_peer::Md5 peer;
    // 512 rounds reach exactly 2^32 bits; the 513th leaves 1 in the high word and 8388608 in the
    // low one.
    for (int i = 0; i < 513; ++i) {
        md5.update(block.data(), static_cast<unsigned>(block.size()));
        peer.Write(block.data(), block.size());
    }
    // 100 bytes are one block and 36 pending bytes, so the final padding also runs with the high
    // word set.
    md5.update(block.data(), 100);
    peer.Write(block.data(), 100);
    EXPECT_EQ(md5.toString(), peer.Hex());
}

}  // namespace
