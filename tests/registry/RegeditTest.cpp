// CRegedit and the key test against the registry of the 64-bit Wine prefix, from this
// 32-bit program: both views, value sizes at the read buffer's limit, default values,
// missing keys and values, values of other types and the stored length of text.
#include "Regedit.h"
#include "RegistryFunctions.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises CRegedit's readers and writers and CheckRegPathIsExist on real keys, for the most part
// inside a ScratchKey, whose path is built at once but whose key comes into being with the first
// write. Values go in through CRegedit or straight through the platform and are checked by either
// route, so that stored bytes and returned results are both pinned down. Outputs are preset before
// reads that must fail: ReadDWORD has to leave its number alone, ReadSZ has to empty its text. The
// startup test works in the machine's own list and removes its entry itself.
const int kDefaultView = 0;
const int k64BitView = 1;

}  // namespace

TEST(RegeditViews, AValueWrittenInOneViewIsFoundThereOnly)
{
    {
        // Building the object creates no key; the write below does. The destructor deletes in the
        // view given here, so it must be the view the test writes in, or the key would stay
        // behind.
        ScratchKey key(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"view64");
        // The key is created in the 64-bit view.
        ASSERT_EQ(CRegedit::WriteDWORD(HKEY_LOCAL_MACHINE, key.Path(), L"n", 42, k64BitView), 0);
        unsigned long value = 0;
        EXPECT_EQ(CRegedit::ReadDWORD(HKEY_LOCAL_MACHINE, key.Path(), L"n", value, k64BitView), 0);
        EXPECT_EQ(value, 42u);
        value = 7;
        EXPECT_EQ(CRegedit::ReadDWORD(HKEY_LOCAL_MACHINE, key.Path(), L"n", value, kDefaultView),
                  ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(value, 7u);
        DWORD type = 0, size = 0;
        EXPECT_TRUE(key.Query(L"n", type, size));
    }
    {
        ScratchKey key(HKEY_LOCAL_MACHINE, 0, L"view32");
        ASSERT_EQ(CRegedit::WriteSZ(HKEY_LOCAL_MACHINE, key.Path(), L"s", L"thirty-two", kDefaultView), 0);
        CString text;
        EXPECT_EQ(CRegedit::ReadSZ(HKEY_LOCAL_MACHINE, key.Path(), L"s", text, kDefaultView), 0);
        EXPECT_EQ(text, L"thirty-two");
        // Old text in the output shows that a failed read clears it, unlike ReadDWORD, which keeps
        // the caller's number.
        text = L"old";
        EXPECT_EQ(CRegedit::ReadSZ(HKEY_LOCAL_MACHINE, key.Path(), L"s", text, k64BitView), ERROR_FILE_NOT_FOUND);
        EXPECT_TRUE(text.IsEmpty());
        DWORD type = 0, size = 0;
        EXPECT_FALSE(key.Query(L"s", type, size, KEY_WOW64_64KEY));
    }
}

TEST(RegeditViews, HkcuSoftwareIsSharedByBothViews)
{
    ScratchKey key(HKEY_CURRENT_USER, 0, L"shared");
    ASSERT_EQ(CRegedit::WriteDWORD(HKEY_CURRENT_USER, key.Path(), L"n", 5, k64BitView), 0);
    unsigned long value = 0;
    EXPECT_EQ(CRegedit::ReadDWORD(HKEY_CURRENT_USER, key.Path(), L"n", value, kDefaultView), 0);
    EXPECT_EQ(value, 5u);
}

TEST(RegeditReadSZ, TextUpToTheReadBufferOf2048Bytes)
{
    ScratchKey key(HKEY_CURRENT_USER, 0, L"sizes");
    // 1023 characters and a terminator are 1024 units of 2 bytes, 2048 in all, and just fill the
    // buffer; one more character makes 2050 and must give ERROR_MORE_DATA.
    const std::wstring fits(1023, L'a'), tooLong(1024, L'b');
    // Stored with their terminators: 2048 and 2050 bytes.
    ASSERT_EQ(key.Set(L"fits", REG_SZ, fits.c_str(), 2 * 1024), 0);
    ASSERT_EQ(key.Set(L"tooLong", REG_SZ, tooLong.c_str(), 2 * 1025), 0);
    CString text;
    EXPECT_EQ(CRegedit::ReadSZ(HKEY_CURRENT_USER, key.Path(), L"fits", text, kDefaultView), 0);
    EXPECT_EQ(text.Str(), fits);
    text = L"old";
    EXPECT_EQ(CRegedit::ReadSZ(HKEY_CURRENT_USER, key.Path(), L"tooLong", text, kDefaultView), ERROR_MORE_DATA);
    EXPECT_TRUE(text.IsEmpty());

    // WriteSZ stores no terminator, so 1024 characters take exactly the 2048 bytes.
    ASSERT_EQ(CRegedit::WriteSZ(HKEY_CURRENT_USER, key.Path(), L"written", tooLong.c_str(), kDefaultView), 0);
    // The buffer is full and holds no NUL here, so the end of the text cannot be found by looking
    // for one; all 1024 characters have to come back.
    EXPECT_EQ(CRegedit::ReadSZ(HKEY_CURRENT_USER, key.Path(), L"written", text, kDefaultView), 0);
    EXPECT_EQ(text.Str(), tooLong);
}

TEST(RegeditReadSZ, TextEndsAtItsFirstNulAndAnyTypeIsRead)
{
    ScratchKey key(HKEY_CURRENT_USER, 0, L"types");
    // The literal adds its own NUL, so the array holds 9 units: both strings, their terminators
    // and the empty string that ends a REG_MULTI_SZ list. sizeof passes all 18 bytes.
    const wchar_t multi[] = L"one\0two\0";
    ASSERT_EQ(key.Set(L"multi", REG_MULTI_SZ, multi, sizeof multi), 0);
    // Stored low byte first as 41 00 43 00, thus L'A' before L'C'; the four bytes leave no room
    // for a terminator.
    const DWORD number = 0x00430041;  // "AC" as UTF-16
    ASSERT_EQ(key.Set(L"number", REG_DWORD, &number, sizeof number), 0);
    CString text;
    EXPECT_EQ(CRegedit::ReadSZ(HKEY_CURRENT_USER, key.Path(), L"multi", text, kDefaultView), 0);
    EXPECT_EQ(text, L"one");
    EXPECT_EQ(CRegedit::ReadSZ(HKEY_CURRENT_USER, key.Path(), L"number", text, kDefaultView), 0);
    EXPECT_EQ(text, L"AC");
}

TEST(RegeditReadSZ, NullNameReadsTheDefaultValue)
{
    ScratchKey key(HKEY_CURRENT_USER, 0, L"default");
    const wchar_t text[] = L"the default";
    ASSERT_EQ(key.Set(nullptr, REG_SZ, text, sizeof text), 0);
    CString read;
    EXPECT_EQ(CRegedit::ReadSZ(HKEY_CURRENT_USER, key.Path(), nullptr, read, kDefaultView), 0);
    EXPECT_EQ(read, L"the default");

    // Written through CRegedit with a null name, too.
    ASSERT_EQ(CRegedit::WriteSZ(HKEY_CURRENT_USER, key.Path(), nullptr, L"again", kDefaultView), 0);
    // An empty name and a null one both mean the default value, so this finds what the null name
    // wrote.
    EXPECT_EQ(CRegedit::ReadSZ(HKEY_CURRENT_USER, key.Path(), L"", read, kDefaultView), 0);
    EXPECT_EQ(read, L"again");
}

TEST(RegeditRead, MissingKeysAndValuesGiveTheErrorAndLeaveOutputs)
{
    ScratchKey key(HKEY_CURRENT_USER, 0, L"missing");
    // The key must exist, so that the second and third case fail for want of the value and not of
    // the key. The four bytes are the number 1, low byte first.
    ASSERT_EQ(key.Set(L"present", REG_DWORD, "\1\0\0\0", 4), 0);
    struct Case {
        // Owns its text, since Below returns a temporary; a plain pointer into it would dangle
        // once the array is built.
        std::wstring subKey;
        const wchar_t* valueName;
    };
    const Case cases[] = {
        {key.Below(L"absent"), L"present"},
        {key.Path(), L"absent"},
        {key.Path(), nullptr},  // no default value set
    };
    for (const Case& c : cases) {
        unsigned long value = 0x12345678;
        EXPECT_EQ(CRegedit::ReadDWORD(HKEY_CURRENT_USER, c.subKey.c_str(), c.valueName, value, kDefaultView),
                  ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(value, 0x12345678u);
        CString text = L"old";
        EXPECT_EQ(CRegedit::ReadSZ(HKEY_CURRENT_USER, c.subKey.c_str(), c.valueName, text, kDefaultView),
                  ERROR_FILE_NOT_FOUND);
        EXPECT_TRUE(text.IsEmpty());
    }
    // A handle that is no key.
    unsigned long value = 3;
    // Path and value name are good ones from above, which leaves the null root as the sole reason
    // for the error.
    EXPECT_EQ(CRegedit::ReadDWORD(nullptr, key.Path(), L"present", value, kDefaultView), ERROR_INVALID_HANDLE);
    EXPECT_EQ(value, 3u);
}

TEST(RegeditReadDWORD, AnyValueOfAtMostFourBytes)
{
    ScratchKey key(HKEY_CURRENT_USER, 0, L"dword");
    // The bytes 12 34 replace the low half of 0xAAAAAAAA and the upper half stays, which gives
    // 0xAAAA3412. A caller that may meet shorter values has to clear its variable before the read.
    ASSERT_EQ(key.Set(L"two", REG_BINARY, "\x12\x34", 2), 0);
    ASSERT_EQ(key.Set(L"eight", REG_QWORD, "\1\2\3\4\5\6\7\x8", 8), 0);
    unsigned long value = 0xAAAAAAAA;
    EXPECT_EQ(CRegedit::ReadDWORD(HKEY_CURRENT_USER, key.Path(), L"two", value, kDefaultView), 0);
    EXPECT_EQ(value, 0xAAAA3412u);
    value = 9;
    EXPECT_EQ(CRegedit::ReadDWORD(HKEY_CURRENT_USER, key.Path(), L"eight", value, kDefaultView), ERROR_MORE_DATA);
    EXPECT_EQ(value, 9u);
}

TEST(RegeditWrite, CreatesMissingKeysAndStoresTextWithoutTerminator)
{
    ScratchKey key(HKEY_CURRENT_USER, 0, L"write");
    // Neither the scratch key nor a nor b exists yet; the first write has to create all three
    // levels.
    const std::wstring nested = key.Below(L"a\\b");
    EXPECT_EQ(CRegedit::WriteSZ(HKEY_CURRENT_USER, nested.c_str(), L"abc", L"abc", kDefaultView), 0);
    EXPECT_EQ(CRegedit::WriteSZ(HKEY_CURRENT_USER, nested.c_str(), L"empty", L"", kDefaultView), 0);
    EXPECT_EQ(CRegedit::WriteDWORD(HKEY_CURRENT_USER, nested.c_str(), L"d", 0xDEADBEEF, kDefaultView), 0);
    // Written again into the key that now exists.
    EXPECT_EQ(CRegedit::WriteDWORD(HKEY_CURRENT_USER, nested.c_str(), L"d", 0xFEEDF00D, kDefaultView), 0);

    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nested.c_str(), 0, KEY_READ, &raw), 0);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(raw, L"abc", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Three characters of 2 bytes; a stored terminator would make it 8.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(RegQueryValueExW(raw, L"empty", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
    DWORD number = 0;
    // In this call size is also an input, the room in number, and the empty value above left it at
    // 0.
    size = sizeof number;
    EXPECT_EQ(RegQueryValueExW(raw, L"d", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), 0);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(number, 0xFEEDF00Du);
    RegCloseKey(raw);

    CString text;
    EXPECT_EQ(CRegedit::ReadSZ(HKEY_CURRENT_USER, nested.c_str(), L"abc", text, kDefaultView), 0);
    EXPECT_EQ(text, L"abc");
}

TEST(RegeditWrite, FailuresAreReportedAndWriteNothing)
{
    ScratchKey key(HKEY_CURRENT_USER, 0, L"writefail");
    EXPECT_EQ(CRegedit::WriteSZ(HKEY_CURRENT_USER, key.Path(), L"t", nullptr, kDefaultView), ERROR_INVALID_PARAMETER);
    // ScratchKey has made no key, so 0 here proves that the refused write did not create one
    // either.
    EXPECT_EQ(CheckRegPathIsExist(HKEY_CURRENT_USER, key.Path()), 0);
    EXPECT_NE(CRegedit::WriteDWORD(nullptr, key.Path(), L"d", 1, kDefaultView), 0);
}

TEST(RegeditStartup, RegistersACommandLineInTheStartupList)
{
    // The startup list is shared with other programs, so process id and tick count keep this name
    // from meeting an existing entry.
    const std::wstring name = L"tovrel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount());
    const wchar_t run[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    ASSERT_EQ(CRegedit::RegisterPcStartup(name.c_str(), L"C:\\app\\app.exe /start"), 0);
    CString text;
    EXPECT_EQ(CRegedit::ReadSZ(HKEY_LOCAL_MACHINE, run, name.c_str(), text, kDefaultView), 0);
    EXPECT_EQ(text, L"C:\\app\\app.exe /start");
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, run, 0, KEY_READ | KEY_SET_VALUE, &raw), 0);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(raw, name.c_str(), nullptr, &type, nullptr, &size), 0);
    // 21 characters, hence 42 bytes: the startup entry is stored without a terminator as well.
    EXPECT_EQ(size, 2 * wcslen(L"C:\\app\\app.exe /start"));
    RegDeleteValueW(raw, name.c_str());
    RegCloseKey(raw);

    EXPECT_EQ(CRegedit::RegisterPcStartup(name.c_str(), nullptr), ERROR_INVALID_PARAMETER);
}

TEST(CheckRegPathIsExist, OnlyKeysThatOpenWithFullAccess)
{
    ScratchKey key(HKEY_CURRENT_USER, 0, L"exists");
    EXPECT_EQ(CheckRegPathIsExist(HKEY_CURRENT_USER, key.Path()), 0);
    // This write creates the key, which turns the answer for the same path from 0 to 1.
    ASSERT_EQ(key.Set(L"v", REG_DWORD, "\0\0\0\0", 4), 0);
    EXPECT_EQ(CheckRegPathIsExist(HKEY_CURRENT_USER, key.Path()), 1);
    EXPECT_EQ(CheckRegPathIsExist(HKEY_CURRENT_USER, key.Below(L"child").c_str()), 0);
    EXPECT_EQ(CheckRegPathIsExist(nullptr, key.Path()), 0);
}
