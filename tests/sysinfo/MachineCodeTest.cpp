// The machine code: how it is made from the adapter and the serial numbers, and each
// path of the stored code, read back and decrypted with libgcrypt's Blowfish.
#include "SystemInfo.h"
#include "GcryptPeer.h"
#include "ProbeRunner.h"
#include "ScopedRegistry.h"
#include "WmiDirect.h"

#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

const wchar_t kProductKey[] = L"SOFTWARE\\qopa";
const wchar_t kStoredCode[] = L"USER_GUID";
const char kDefaultKey[] = "trelm386_wogd";
const wchar_t kKeyVariable[] = L"TOVREL_MACHINE_CODE_KEY";

std::string Narrow(const std::wstring& text, UINT codePage = CP_ACP)
{
    if (text.empty()) return std::string();
    const int size = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The first adapter's whole address field in hex, as the platform lists it; empty if none.
std::string FirstAdapterDigits()
{
    ULONG size = 0;
    if (::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return std::string();
    std::vector<IP_ADAPTER_INFO> buffer(size / sizeof(IP_ADAPTER_INFO) + 1);
    if (::GetAdaptersInfo(buffer.data(), &size) != ERROR_SUCCESS) return std::string();
    std::string digits;
    char pair[3];
    for (BYTE byte : buffer[0].Address) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        digits += pair;
    }
    return digits;
}

// The code made independently: adapter digits and the upper-case MD5 of the serial
// numbers as WMI gives them, in the ANSI code page.
std::string ExpectedCode()
{
    DirectWmi wmi;
    const std::wstring serials = wmi.Get(L"Win32_BIOS", L"SerialNumber").text +
                                 wmi.Get(L"Win32_PhysicalMedia", L"SerialNumber").text +
                                 wmi.Get(L"Win32_NetworkAdapterConfiguration", L"SettingID").text;
    const std::string bytes = Narrow(serials);
    const std::string digest = Upper(gcrypt_peer::Md5::Of(bytes.data(), bytes.size()));
    const std::string adapter = FirstAdapterDigits();
    return adapter.size() < 15 ? digest : adapter + digest.substr(0, 16);
}

const uint32_t kZero[2] = {0, 0};

// Blowfish ECB of the text, zero-padded to whole blocks, as upper-case hex.
std::wstring EncryptForStorage(const std::string& plain, const std::string& key = kDefaultKey)
{
    std::string block = plain;
    block.resize((block.size() + 7) / 8 * 8, '\0');
    gcrypt_peer::Blowfish cipher(0, key.data(), key.size(), kZero);
    if (!block.empty()) cipher.Encrypt(&block[0], block.size());
    std::wstring hex;
    wchar_t pair[3];
    for (unsigned char byte : block) {
        swprintf(pair, 3, L"%02X", byte);
        hex += pair;
    }
    return hex;
}

// The stored hex text decrypted, up to the first zero byte.
std::string DecryptStored(const std::wstring& hex, const std::string& key = kDefaultKey)
{
    std::string block;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) block += static_cast<char>(std::stoi(Narrow(hex.substr(i, 2)), nullptr, 16));
    if (block.empty() || block.size() % 8) return std::string();
    gcrypt_peer::Blowfish cipher(0, key.data(), key.size(), kZero);
    cipher.Decrypt(&block[0], block.size());
    return block.substr(0, block.find('\0'));
}

bool IsUpperHex(const std::wstring& text)
{
    for (wchar_t c : text)
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
    return !text.empty();
}

// The code with the characters at these positions changed to another hex digit.
std::string Altered(std::string code, std::initializer_list<size_t> positions)
{
    for (size_t position : positions) code[position] = code[position] == '0' ? '1' : '0';
    return code;
}

class MachineCode : public testing::Test {
protected:
    MachineCode() : m_stored(HKEY_LOCAL_MACHINE, kProductKey, kStoredCode), m_code(ExpectedCode()) {}

    std::wstring Stored() const
    {
        std::wstring text;
        m_stored.ReadText(text);
        return text;
    }

    ScopedRegistryValue m_stored;  // put back as it was after each test
    const std::string m_code;
};

// An environment variable set for one scope.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : m_name(name)
    {
        wchar_t old[256];
        const DWORD length = ::GetEnvironmentVariableW(name, old, 256);
        m_had = length > 0 && length < 256;
        if (m_had) m_old = old;
        ::SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(m_name, m_had ? m_old.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* m_name;
    bool m_had = false;
    std::wstring m_old;
};

}  // namespace

TEST_F(MachineCode, IsTheAdapterAndTheDigestOfTheSerialNumbers)
{
    ASSERT_EQ(m_code.size(), 32u);
    EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(m_code));
    EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(m_code));
}

TEST_F(MachineCode, WrittenWhenNoneIsStored)
{
    m_stored.Remove();
    EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(m_code));
    const std::wstring stored = Stored();
    EXPECT_EQ(stored.size(), 64u);
    EXPECT_TRUE(IsUpperHex(stored)) << stored;
    EXPECT_EQ(m_stored.DataSize(), 128);  // no terminating zero
    EXPECT_EQ(DecryptStored(stored), m_code);

    // Read back by the next call and kept as it is.
    EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(m_code));
    EXPECT_EQ(Stored(), stored);
}

TEST_F(MachineCode, StoredCodeThatSharesTwelveCharactersIsHandedOut)
{
    // A former adapter: the digest part alone agrees.
    const std::string formerAdapter = "FFFFFFFFFFFFFFFF" + m_code.substr(16);
    // Longest common runs of exactly 12 characters; then of 11, which is too few.
    const std::string twelve = Altered(m_code, {12, 25});
    const std::string eleven = Altered(m_code, {11, 23});
    ASSERT_NE(formerAdapter, m_code);

    for (const std::string& kept : {formerAdapter, twelve}) {
        const std::wstring hex = EncryptForStorage(kept);
        ASSERT_TRUE(m_stored.SetText(hex));
        EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(kept));
        EXPECT_EQ(Stored(), hex);  // a matching stored code is never rewritten
    }
    ASSERT_TRUE(m_stored.SetText(EncryptForStorage(eleven)));
    EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(m_code));
    EXPECT_EQ(DecryptStored(Stored()), m_code);

    // Lower-case digits are hexadecimal too (the run is then compared as it is).
    std::string lower = formerAdapter;
    lower[0] = 'f';
    ASSERT_TRUE(m_stored.SetText(EncryptForStorage(lower)));
    EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(lower));
}

TEST_F(MachineCode, MissingOrDamagedStoredCodeIsReplaced)
{
    const std::wstring cases[] = {
        L"",                                         // empty
        L"A",                                        // less than one byte of hex
        L"not hexadecimal text at all",              // damaged
        EncryptForStorage(m_code, "another_key13"),  // written with another key
        EncryptForStorage("GHIJKLMNOPQRSTUVWXYZ" + m_code.substr(0, 12)),  // not hex inside
        EncryptForStorage(m_code).substr(0, 30),     // cut short
    };
    for (const std::wstring& stored : cases) {
        ASSERT_TRUE(m_stored.SetText(stored));
        EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(m_code)) << stored;
        EXPECT_EQ(DecryptStored(Stored()), m_code) << stored;
    }
    ASSERT_TRUE(m_stored.SetNumber(7));  // not text
    EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(m_code));
    EXPECT_EQ(DecryptStored(Stored()), m_code);
}

TEST_F(MachineCode, StorageKeyFromTheEnvironment)
{
    const std::string key = "another_key13";
    {
        const ScopedVariable variable(kKeyVariable, Widen(key).c_str());
        m_stored.Remove();
        EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(m_code));
        const std::wstring stored = Stored();
        EXPECT_EQ(DecryptStored(stored, key), m_code);
        EXPECT_NE(DecryptStored(stored), m_code);
        // Codes stored with that key are read with it.
        const std::string kept = "FFFFFFFFFFFFFFFF" + m_code.substr(16);
        ASSERT_TRUE(m_stored.SetText(EncryptForStorage(kept, key)));
        EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(kept));
    }
    {
        const ScopedVariable empty(kKeyVariable, L"");  // empty: the built-in key
        EXPECT_EQ(CSystemInfo::GetMachineCode().Str(), Widen(m_code));
        EXPECT_EQ(DecryptStored(Stored()), m_code);
    }
}

TEST_F(MachineCode, ConcurrentFirstCallsComputeOneCode)
{
    // In a process of its own, so that the first computation is raced for.
    auto values = RunProbe(L"machine-code-threads");
    EXPECT_EQ(values["distinct"], L"1");
    EXPECT_EQ(values["code"], Widen(m_code));
}
