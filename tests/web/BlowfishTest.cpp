// The Blowfish cipher: the published test vectors, its key rule, block modes, hexadecimal
// forms and errors, and agreement with libgcrypt in every mode on random input.
#include "web/Blowfish.h"

#include "GcryptPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// ECB does not use the vector. Where a test runs a chained mode without passing a vector of its
// own, the chain starts from these two zero words.
const uint32_t kZeroVector[2] = {0, 0};

// Reads two digits per byte, so "0A1F" gives the bytes 10 and 31. An odd last digit is dropped by
// the loop condition. The input must be hexadecimal: std::stoi throws when a pair does not start
// with a digit, which would fail the calling test.
std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Writes the high four bits first, in upper case, because the results are compared as text with
// the upper-case tables below: the byte 4E must come out as "4E" and not "4e".
std::string ToHex(const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}
std::string ToHex(const std::vector<unsigned char>& bytes) { return ToHex(bytes.data(), bytes.size()); }

// Passes the key with its explicit length, so zero bytes inside the string count as key bytes; the
// random keys of the libgcrypt test depend on that. `initialVector` must point to two words.
CBlowfish Cipher(const std::string& key, const uint32_t* initialVector = kZeroVector)
{
    return CBlowfish(reinterpret_cast<const unsigned char*>(key.data()), static_cast<unsigned>(key.size()), initialVector);
}

// As Cipher, but the key is written in hexadecimal, two digits for each key byte: 16 digits make
// an 8-byte key.
CBlowfish CipherFromHexKey(const std::string& hexKey, const uint32_t* initialVector = kZeroVector)
{
    const std::vector<unsigned char> key = FromHex(hexKey);
    return CBlowfish(key.data(), static_cast<unsigned>(key.size()), initialVector);
}

// Calls `action` and returns the text it threw as a `const char*` ("" when nothing).
template <typename Action> std::string ThrownText(Action action)
{
    // Only a thrown `const char*` is caught. An exception of another type passes through and fails
    // the test, so it cannot be mistaken for "nothing thrown".
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    return "";
}

// One row of the table: each field is 16 upper-case digits, that is 8 bytes. Upper case matters
// for `plain` and `cipher`, which are compared as text with what ToHex returns.
struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The published vectors: 8-byte keys, one block each.
const EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, PublishedEcbVectors)
{
    for (const EcbVector& v : kEcbVectors) {
        // Adds the key to the message of a failure inside the loop, since the line number alone
        // would not tell which row failed.
        SCOPED_TRACE(v.key);
        const CBlowfish cipher = CipherFromHexKey(v.key);
        std::vector<unsigned char> block = FromHex(v.plain);
        cipher.Encrypt(block.data(), 8, CBlowfish::ModeEcb);
        EXPECT_EQ(ToHex(block), v.cipher);
        // Besides testing Decrypt, this puts the plain text back into `block`, which the peer then
        // encrypts. Without this step the peer would start from the cipher text and its result
        // could not match the table.
        cipher.Decrypt(block.data(), 8, CBlowfish::ModeEcb);
        EXPECT_EQ(ToHex(block), v.plain);
        // The table itself, checked by the peer.
        const std::vector<unsigned char> key = FromHex(v.key);
        gcrypt_peer::Blowfish peer(0, key.data(), key.size(), kZeroVector);
        peer.Encrypt(block.data(), 8);
        EXPECT_EQ(ToHex(block), v.cipher);
    }
}

// EncryptBlock works on two 32-bit words, not on bytes, and the first byte of the text is the
// highest byte of the first word. The table row for this key has the cipher text 61F9C3802281B096,
// so the words must be 61F9C380 and 2281B096. On a little-endian machine, reading the bytes
// straight into words would give 80C3F961 instead.
TEST(Blowfish, BlockWordsAreBigEndian)
{
    const CBlowfish cipher = CipherFromHexKey("0123456789ABCDEF");
    uint32_t block[2] = {0x11111111, 0x11111111};
    cipher.EncryptBlock(block);
    EXPECT_EQ(block[0], 0x61F9C380u);
    EXPECT_EQ(block[1], 0x2281B096u);
    cipher.DecryptBlock(block);
    EXPECT_EQ(block[0], 0x11111111u);
    EXPECT_EQ(block[1], 0x11111111u);
}

TEST(Blowfish, PublishedVariableKeyLengthVectors)
{
    // Plain text FEDCBA9876543210 under the first 1 .. 24 bytes of this key.
    const std::string key = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
    const char* const ciphers[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
        "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
        "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
        "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    for (size_t length = 1; length <= 24; ++length) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> block = FromHex("FEDCBA9876543210");
        // Two digits are one key byte: for length 3 the key is "F0E1D2" and the expected text is
        // ciphers[2]. The table needs one entry for each length up to the loop's limit.
        CipherFromHexKey(key.substr(0, 2 * length)).Encrypt(block.data(), 8, CBlowfish::ModeEcb);
        EXPECT_EQ(ToHex(block), ciphers[length - 1]);
    }
}

TEST(Blowfish, PublishedChainedVectors)
{
    // Key 0123456789ABCDEFF0E1D2C3B4A59687, vector FEDCBA9876543210, and the 29 bytes of
    // "7654321 Now is the time for " with its zero, padded with zeros to 32.
    const uint32_t vector[2] = {0xFEDCBA98, 0x76543210};
    // The vector is given as words, so FEDCBA98 stands for its first four bytes, in the same order
    // as the words of a block.
    const CBlowfish cipher = CipherFromHexKey("0123456789ABCDEFF0E1D2C3B4A59687", vector);
    const char text[] = "7654321 Now is the time for ";
    // Encrypt takes whole blocks only, hence 32 bytes for a 29-byte text. `sizeof text` below
    // counts the 28 characters and the terminating zero; the three bytes after it keep the zeros
    // set here.
    std::vector<unsigned char> data(32, 0);
    std::memcpy(data.data(), text, sizeof text);

    std::vector<unsigned char> cbc = data;
    cipher.Encrypt(cbc.data(), 32, CBlowfish::ModeCbc);
    EXPECT_EQ(ToHex(cbc), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    // The same object can decrypt what it has just encrypted because each call starts again from
    // the vector; a chain carried over from the Encrypt call would spoil the first block.
    cipher.Decrypt(cbc.data(), 32, CBlowfish::ModeCbc);
    EXPECT_EQ(cbc, data);

    std::vector<unsigned char> cfb = data;
    cipher.Encrypt(cfb.data(), 32, CBlowfish::ModeCfb);
    // Only the 29 bytes of the text are compared. In CFB a cipher byte is the plain byte XORed
    // with a key stream made from the previous cipher block, so the padding changes nothing but
    // the last three bytes, which are outside the published result.
    EXPECT_EQ(ToHex(cfb.data(), 29), "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3");
    cipher.Decrypt(cfb.data(), 32, CBlowfish::ModeCfb);
    EXPECT_EQ(cfb, data);
}

TEST(Blowfish, KeyRule)
{
    EXPECT_EQ(ThrownText([] { Cipher(""); }), "Incorrect key length");
    // A null key is refused with the same text as an empty one, even though the length given with
    // it is valid.
    EXPECT_EQ(ThrownText([] { CBlowfish(nullptr, 8, kZeroVector); }), "Incorrect key length");

    // Only the first 56 bytes count: a 60-byte key is its first 56 bytes.
    const std::string key60 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
    const std::string key56 = key60.substr(0, 56);
    const std::string key55 = key60.substr(0, 55);
    // 15 characters and the terminating zero: exactly two blocks, so EncryptToHex adds no padding.
    const unsigned char plain[16] = "same plain text";
    EXPECT_EQ(Cipher(key60).EncryptToHex(plain, 16, CBlowfish::ModeEcb), Cipher(key56).EncryptToHex(plain, 16, CBlowfish::ModeEcb));
    // Completes the check above. Equal results for 60 and 56 bytes would also be seen if the
    // cipher stopped at, say, 50 bytes; a different result for 55 bytes proves that the 56th byte
    // still counts.
    EXPECT_NE(Cipher(key56).EncryptToHex(plain, 16, CBlowfish::ModeEcb), Cipher(key55).EncryptToHex(plain, 16, CBlowfish::ModeEcb));
}

TEST(Blowfish, BufferLengthErrorsLeaveTheBufferAlone)
{
    const CBlowfish cipher = Cipher("key");
    // Zero, and lengths that are no multiple of 8. 12 and 15 contain one whole block, so they also
    // show that the length is checked before the first block is changed, not when the incomplete
    // one is reached.
    for (unsigned length : {0u, 1u, 7u, 12u, 15u}) {
        SCOPED_TRACE(length);
        unsigned char buffer[16] = "untouched bytes";
        const std::string before(reinterpret_cast<char*>(buffer), 16);
        for (int mode : {0, 1, 2}) {
            EXPECT_EQ(ThrownText([&] { cipher.Encrypt(buffer, length, mode); }), "Incorrect buffer length");
            EXPECT_EQ(ThrownText([&] { cipher.Decrypt(buffer, length, mode); }), "Incorrect buffer length");
        }
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 16), before);
    }
    // Here the length is valid and only the pointer is wrong; the error text is the same.
    EXPECT_EQ(ThrownText([&] { cipher.Encrypt(nullptr, 8, 0); }), "Incorrect buffer length");
}

TEST(Blowfish, ModesRestartFromTheVectorAtEveryCall)
{
    const uint32_t vector[2] = {0x01234567, 0x89ABCDEF};
    const CBlowfish cipher = Cipher("chained", vector);
    // Two equal blocks tell the modes apart: without chaining they encrypt to equal blocks, with
    // chaining the second depends on the first and comes out different.
    const std::vector<unsigned char> twoEqualBlocks(16, 0x5A);
    for (int mode : {0, 1, 2, 3, -1}) {
        SCOPED_TRACE(mode);
        std::vector<unsigned char> first = twoEqualBlocks, second = twoEqualBlocks;
        cipher.Encrypt(first.data(), 16, mode);
        // A second call on the same object. If Encrypt kept the end of the chain for the next
        // call, CBC and CFB would give another result here.
        cipher.Encrypt(second.data(), 16, mode);
        EXPECT_EQ(first, second) << "the same input gives the same output";
        const bool chained = mode == CBlowfish::ModeCbc || mode == CBlowfish::ModeCfb;
        // Compares the first cipher block with the second. They must differ exactly when the mode
        // chains, so for 0, 3 and -1 they must be equal.
        EXPECT_EQ(std::memcmp(first.data(), first.data() + 8, 8) != 0, chained);
        cipher.Decrypt(first.data(), 16, mode);
        EXPECT_EQ(first, twoEqualBlocks);
    }
    // Modes other than 1 and 2 are ECB.
    std::vector<unsigned char> ecb = twoEqualBlocks, other = twoEqualBlocks;
    cipher.Encrypt(ecb.data(), 16, CBlowfish::ModeEcb);
    cipher.Encrypt(other.data(), 16, 7);
    EXPECT_EQ(ecb, other);
}

TEST(Blowfish, EncryptToHexPadsWithZerosToWholeBlocks)
{
    const CBlowfish cipher = Cipher("hex key");
    const unsigned char data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // No data gives no text, rather than one block of padding.
    EXPECT_EQ(cipher.EncryptToHex(data, 0, CBlowfish::ModeEcb), "");
    for (unsigned length : {1u, 5u, 8u, 9u}) {
        SCOPED_TRACE(length);
        const CStringA hex = cipher.EncryptToHex(data, length, CBlowfish::ModeEcb);
        // One block is 16 digits. 1, 5 and 8 bytes fit into one block; 9 bytes need two, padded to
        // 16 bytes, and give 32 digits. A full block gets no extra one.
        EXPECT_EQ(hex.GetLength(), length <= 8 ? 16 : 32);
        EXPECT_EQ(hex.Str().find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex.GetString();
        // Builds by hand the padding that EncryptToHex should add and encrypts it with Encrypt, so
        // the two methods are checked against each other and a padding other than zeros would
        // show.
        std::vector<unsigned char> padded(length <= 8 ? 8 : 16, 0);
        std::memcpy(padded.data(), data, length);
        cipher.Encrypt(padded.data(), static_cast<unsigned>(padded.size()), CBlowfish::ModeEcb);
        EXPECT_EQ(hex.Str(), ToHex(padded));
    }
}

TEST(Blowfish, TextRoundTripsInEveryMode)
{
    const CBlowfish cipher = Cipher("round trip");
    const std::string texts[] = {"x", "exactly8", "a longer text of several blocks", std::string(100, 'z')};
    for (int mode : {0, 1, 2}) {
        for (const std::string& text : texts) {
            // The terminating zero is encrypted with the text, which marks its end even when the
            // characters fill their blocks. "exactly8" goes in as 9 bytes, is padded to 16 and
            // gives 32 digits; the 100 letters go in as 101 bytes and are padded to 104.
            const CStringA hex = cipher.EncryptToHex(reinterpret_cast<const unsigned char*>(text.c_str()),
                                                     static_cast<unsigned>(text.size() + 1), mode);
            EXPECT_EQ(cipher.DecryptHexToString(hex, mode).Str(), text);
            // EncryptToHex writes upper case, so the lower-case digits have to be made here to
            // test that the reading side takes both.
            CStringA lower = hex;
            lower.MakeLower();
            EXPECT_EQ(cipher.DecryptHexToString(lower, mode).Str(), text) << "lower-case digits";
        }
    }
}

TEST(Blowfish, DecryptHexToBufferReadsWholePairs)
{
    const CBlowfish cipher = Cipher("pairs");
    unsigned char plain[16] = "sixteen bytes..";
    std::vector<unsigned char> expected(plain, plain + 16);
    const CStringA hex = cipher.EncryptToHex(plain, 16, CBlowfish::ModeEcb);

    // 33 digits: the odd last one is ignored, 16 bytes are read and decrypted.
    std::vector<unsigned char> buffer(24, 0xEE);
    // The buffer has 8 bytes more than the text needs. They are preset to 0xEE, so that the check
    // below can tell that nothing was written behind the 16 decrypted bytes.
    cipher.DecryptHexToBuffer(hex + "7", buffer.data(), 24, CBlowfish::ModeEcb);
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + 16), expected);
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin() + 16, buffer.end()), std::vector<unsigned char>(8, 0xEE));

    // A single digit makes no whole pair, so there are 0 bytes to decrypt, the same case as the
    // empty text in the next line.
    EXPECT_EQ(ThrownText([&] { cipher.DecryptHexToBuffer("A", buffer.data(), 24, 0); }), "Incorrect buffer length");
    EXPECT_EQ(ThrownText([&] { cipher.DecryptHexToBuffer("", buffer.data(), 24, 0); }), "Incorrect buffer length");
    EXPECT_EQ(ThrownText([&] { cipher.DecryptHexToString("A", 0); }), "Incorrect buffer length");
    // A buffer too short for the last whole block is refused before anything is written.
    std::vector<unsigned char> shortBuffer(12, 0xEE);
    // The text holds 16 bytes but only 12 fit, and 12 is not a multiple of 8. The 0xEE bytes
    // checked next show that not even the first block was stored.
    EXPECT_EQ(ThrownText([&] { cipher.DecryptHexToBuffer(hex, shortBuffer.data(), 12, 0); }), "Incorrect buffer length");
    EXPECT_EQ(shortBuffer, std::vector<unsigned char>(12, 0xEE));

    // A buffer smaller than the text takes whole blocks from its start.
    std::vector<unsigned char> eight(8, 0);
    cipher.DecryptHexToBuffer(hex, eight.data(), 8, CBlowfish::ModeEcb);
    EXPECT_EQ(eight, std::vector<unsigned char>(plain, plain + 8));
}

TEST(Blowfish, NonHexCharactersCountAsZeroDigits)
{
    const CBlowfish cipher = Cipher("digits");
    unsigned char withZeros[8], withJunk[8];
    cipher.DecryptHexToBuffer("00A0000000000B00", withZeros, 8, 0);
    // Also 16 characters, with A and B at the same places as above. The others must each hold
    // their place as a zero; if they were skipped, A and B would move. ':' follows '9' and '@'
    // precedes 'A' in ASCII, which catches range checks that are off by one, and FF and 80 are
    // negative where char is signed.
    cipher.DecryptHexToBuffer("xxAx\xFF\x80 -..??:B@\x01", withJunk, 8, 0);
    EXPECT_EQ(std::memcmp(withZeros, withJunk, 8), 0);
}

TEST(Blowfish, AgreesWithLibgcryptInEveryMode)
{
    // The seed is fixed, so each run gets the same keys and data and a failing round can be
    // repeated.
    std::mt19937 random(104);
    for (int round = 0; round < 3000; ++round) {
        // The modes take turns, 1000 rounds each: 0 is ECB, 1 is CBC and 2 is CFB, for the peer as
        // well.
        const int mode = round % 3;
        // Lengths from 1 to 70. Above 56 the two sides agree only if both use the same part of the
        // key.
        std::string key(1 + random() % 70, '\0');  // beyond 56 bytes too
        for (char& c : key) c = static_cast<char>(random());
        const uint32_t vector[2] = {static_cast<uint32_t>(random()), static_cast<uint32_t>(random())};
        // From 1 to 64 whole blocks, 8 to 512 bytes, since Encrypt refuses other lengths.
        std::vector<unsigned char> data(8 * (1 + random() % 64));
        for (unsigned char& b : data) b = static_cast<unsigned char>(random());

        const CBlowfish ours = Cipher(key, vector);
        gcrypt_peer::Blowfish peer(mode, key.data(), key.size(), vector);
        std::vector<unsigned char> mine = data, theirs = data;
        ours.Encrypt(mine.data(), static_cast<unsigned>(mine.size()), mode);
        peer.Encrypt(theirs.data(), theirs.size());
        // ASSERT ends the test at the first difference, where EXPECT could repeat the failure for
        // thousands of rounds.
        ASSERT_EQ(mine, theirs) << "round " << round << ", mode " << mode << ", key of " << key.size();
        ours.Decrypt(mine.data(), static_cast<unsigned>(mine.size()), mode);
        ASSERT_EQ(mine, data);
        // And what the peer encrypted decrypts here.
        ours.Decrypt(theirs.data(), static_cast<unsigned>(theirs.size()), mode);
        ASSERT_EQ(theirs, data);
    }
}

}  // namespace
