// MD5String, GetFileMd5Value and the keyed fingerprint GetFileKeyValue.
#include "MD5.h"

#include "GcryptPeer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "TempFolder.h"

#include <random>
#include <string>

namespace {

const wchar_t kEmptyDigest[] = L"d41d8cd98f00b204e9800998ecf8427e";
const wchar_t kAbcDigest[] = L"900150983cd24fb0d6963f7d28e17f72";

CString Wide(const std::string& ascii) { return CString(ascii.c_str()); }

CString PeerDigest(const std::string& bytes) { return Wide(gcrypt_peer::Md5::Of(bytes.data(), bytes.size())); }

// A file of the test's own in a temporary folder, removed with it at the end; `suffix`
// ends its name (it may hold characters the ANSI code page lacks).
class TempFile {
public:
    explicit TempFile(const std::string& bytes, const std::wstring& suffix = L".bin")
        : m_path(m_folder.Path(L"file" + suffix))
    {
        HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) {
            if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            CloseHandle(file);
        }
        m_ok = file != INVALID_HANDLE_VALUE && written == bytes.size();
    }

    CString Path() const { return CString(m_path.c_str()); }
    bool Ok() const { return m_ok; }

private:
    const testing_support::TempFolder m_folder{L"tovrel-digest-"};
    const std::wstring m_path;
    bool m_ok = false;
};

TEST(Md5String, HashesTheAnsiBytesUpToTheFirstZero)
{
    EXPECT_EQ(MD5String(L"abc"), kAbcDigest);
    EXPECT_EQ(MD5String(L""), kEmptyDigest);
    EXPECT_EQ(MD5String(CString(L"abc\0def", 7)), kAbcDigest);
    // GBK bytes: U+4E2D U+6587 are D6 D0 CE C4.
    EXPECT_EQ(MD5String(L"\x4E2D\x6587"), PeerDigest("\xD6\xD0\xCE\xC4"));
    // A character GBK lacks becomes its default character.
    EXPECT_EQ(MD5String(L"a\x0E01"), PeerDigest("a?"));
}

TEST(GetFileMd5Value, HashesTheBytesAsTheyAre)
{
    const TempFile abc("abc");
    ASSERT_TRUE(abc.Ok());
    EXPECT_EQ(GetFileMd5Value(abc.Path()), MD5String(L"abc"));

    const std::string binary("line\r\nnext\n\x1A\0end\xFF", 16);
    const TempFile file(binary);
    EXPECT_EQ(GetFileMd5Value(file.Path()), PeerDigest(binary));

    const TempFile empty("");
    EXPECT_EQ(GetFileMd5Value(empty.Path()), kEmptyDigest);
}

TEST(GetFileMd5Value, LargerThanOneReadBlock)
{
    std::mt19937 random(5);
    std::string bytes(700000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const TempFile file(bytes);
    EXPECT_EQ(GetFileMd5Value(file.Path()), PeerDigest(bytes));
}

TEST(GetFileMd5Value, PathOutsideTheAnsiCodePage)
{
    const TempFile file("abc", L"-\x0E01\x0E02.bin");
    ASSERT_TRUE(file.Ok());
    EXPECT_EQ(GetFileMd5Value(file.Path()), kAbcDigest);
}

TEST(GetFileMd5Value, UnreadableFilesGiveAnEmptyResult)
{
    EXPECT_EQ(GetFileMd5Value(L"Z:\\no such folder\\missing.bin"), L"");
    EXPECT_EQ(GetFileMd5Value(L""), L"");
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    EXPECT_EQ(GetFileMd5Value(folder), L"") << "a folder is not a readable file";

    // Opened elsewhere with no sharing: not the digest of an empty message.
    const TempFile locked("abc");
    HANDLE lock = CreateFileW(locked.Path(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileMd5Value(locked.Path()), L"");
    EXPECT_EQ(GetFileKeyValue(locked.Path(), L"key"), L"");
    CloseHandle(lock);
    EXPECT_EQ(GetFileMd5Value(locked.Path()), kAbcDigest);
}

// Fingerprints worked out by hand from the rule in MD5.h (key offsets 3 and 7, modulus 251).
struct FingerprintCase {
    const char* name;
    std::string bytes;
    const wchar_t* key;
    const wchar_t* fingerprint;
};

TEST(GetFileKeyValue, HandComputedTable)
{
    const FingerprintCase cases[] = {
        // "A" (65), key "k" (107), L = 1.
        //   forward  i=0: p=0, q=65%16=1:  x=(65+0+107+1)%251=173, S0=173, S1=(65+173+107+1)%251=95
        //   backward j=1: p=1, q=66%16=2:  x=(65+S2=0+107+1)=173,  S1=173, S2=95
        {"one byte", "A", L"k", L"adad5f00000000000000000000000000"},
        // 0x10, key "ab": p = q in both passes, so the second store wins.
        //   forward  i=0: k=key[19%2=1]=98, p=q=0: x=(16+0+98+1)=115, S0=(16+115+98+1)=230
        //   backward j=1: k=key[23%2=1]=98, p=q=1: x=115, S1=230
        {"same slot", "\x10", L"ab", L"e6e60000000000000000000000000000"},
        // 00 FF, key "ab", L = 2: sums above the modulus.
        //   forward  i=0: b=0,   k=key[3%2]=98,   p=0, q=0:  x=100, S0=(0+100+98+2)=200
        //            i=1: b=255, k=key[258%2]=97, p=1, q=15: x=(255+0+97+2)%251=103, S1=103, S15=457%251=206
        //   backward j=2: b=255, k=key[262%2]=97, p=2, q=257%16=1: x=(255+103+97+2)%251=206, S2=206,
        //                 S1=(255+206+97+2)%251=58
        //            j=1: b=0,   k=key[7%2]=98,   p=1, q=1:  x=(0+58+98+2)=158, S1=(0+158+98+2)%251=7
        {"modulus", std::string("\x00\xFF", 2), L"ab", L"c807ce000000000000000000000000ce"},
        // Key characters count as 16-bit code units: U+4E2D is 20013.
        //   forward  i=0: p=0, q=1: x=(65+0+20013+1)%251=250, S0=250, S1=(65+250+20013+1)%251=249
        //   backward j=1: p=1, q=2: x=250, S1=250, S2=249
        {"wide key", "A", L"\x4E2D", L"fafaf900000000000000000000000000"},
        {"empty file", "", L"key", L"00000000000000000000000000000000"},
    };
    for (const FingerprintCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile file(c.bytes);
        ASSERT_TRUE(file.Ok());
        EXPECT_EQ(GetFileKeyValue(file.Path(), c.key), c.fingerprint);
    }
}

// The rule of MD5.h, step by step, for a longer file than a hand can follow.
std::wstring ReferenceFingerprint(const std::string& bytes, const std::wstring& key)
{
    const unsigned long long length = bytes.size();
    unsigned state[16] = {};
    auto step = [&](unsigned b, unsigned k, unsigned p, unsigned q) {
        const unsigned x = static_cast<unsigned>((b + state[q] + k + length) % 251);
        state[p] = x;
        state[q] = static_cast<unsigned>((b + x + k + length) % 251);
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned b = static_cast<unsigned char>(bytes[i]);
        step(b, key[(b + 3) % key.size()], i % 16, b % 16);
    }
    for (size_t j = bytes.size(); j > 0; --j) {
        const unsigned b = static_cast<unsigned char>(bytes[j - 1]);
        step(b, key[(b + 7) % key.size()], j % 16, (b + j % 16) % 16);
    }
    wchar_t text[33];
    for (int i = 0; i < 16; ++i) swprintf(text + 2 * i, 3, L"%02x", state[i]);
    return text;
}

TEST(GetFileKeyValue, LongerFilesFollowTheRule)
{
    std::mt19937 random(77);
    const std::wstring keys[] = {L"k", L"secret key", L"\x4E2D\x6587-\xFFFF-key"};
    for (size_t length : {17u, 1000u, 65536u + 13u}) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        const TempFile file(bytes);
        for (const std::wstring& key : keys) {
            SCOPED_TRACE(std::to_string(length) + " bytes");
            EXPECT_EQ(GetFileKeyValue(file.Path(), key.c_str()), ReferenceFingerprint(bytes, key).c_str());
        }
    }
}

TEST(GetFileKeyValue, FailuresGiveAnEmptyResult)
{
    const TempFile empty("");
    EXPECT_EQ(GetFileKeyValue(empty.Path(), L""), L"") << "an empty key";
    const TempFile file("abc");
    EXPECT_EQ(GetFileKeyValue(file.Path(), L""), L"");
    EXPECT_EQ(GetFileKeyValue(L"Z:\\no such folder\\missing.bin", L"key"), L"");
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    EXPECT_EQ(GetFileKeyValue(folder, L"key"), L"");
}

}  // namespace
