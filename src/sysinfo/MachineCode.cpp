// The machine code: the first adapter's address and a digest of three hardware serial
// numbers, computed once per process, and kept encrypted in the registry so that a
// code that still largely agrees with a fresh one survives hardware changes.
#include "SystemInfo.h"

#include "MD5.h"
#include "Regedit.h"
#include "TextFunctions.h"
#include "WMIInfo.h"
#include "web/Blowfish.h"

#include <iphlpapi.h>

#include <memory>
#include <vector>

namespace {

const wchar_t kProductKey[] = L"SOFTWARE\\qopa";
const wchar_t kStoredCodeValue[] = L"USER_GUID";
const char kDefaultStorageKey[] = "trelm386_wogd";
const wchar_t kStorageKeyVariable[] = L"TOVREL_MACHINE_CODE_KEY";
const wchar_t kNoAdapterCode[] = L"0000000000000000";
const int kAdapterDigits = 15;  // an adapter part shorter than this is no adapter part
const int kDigestDigits = 16;
const int kLeastCommonRun = 12;
const uint32_t kZeroVector[2] = {0, 0};

// The whole 8-byte address field of the first adapter, 16 upper-case hex digits;
// empty without adapters.
CString AdapterPart()
{
    ULONG size = 0;
    if (::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return CString();
    std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (::GetAdaptersInfo(adapters, &size) != ERROR_SUCCESS) return CString();
    CString part;
    for (BYTE byte : adapters->Address) part.AppendFormat(L"%02X", byte);
    return part;
}

// BIOS serial number, disk serial number and adapter setting id, as far as readable.
CString SerialPart()
{
    CWMIInfo wmi;
    CString serials, value;
    if (wmi.GetSingleItemInfo(L"Win32_BIOS", L"SerialNumber", value)) serials += value;
    if (wmi.GetSingleItemInfo(L"Win32_PhysicalMedia", L"SerialNumber", value)) serials += value;
    if (wmi.GetSingleItemInfo(L"Win32_NetworkAdapterConfiguration", L"SettingID", value)) serials += value;
    return serials;
}

CString ComputeMachineCode()
{
    const CString adapter = AdapterPart();
    CString digest = MD5String(SerialPart());
    digest.MakeUpper();
    if (adapter.GetLength() < kAdapterDigits) return digest;
    return adapter + digest.Left(kDigestDigits);
}

// Computed by the first call; concurrent first calls wait for that one.
const CString& CachedMachineCode()
{
    static const CString code = ComputeMachineCode();
    return code;
}

// The Blowfish key of the stored code: the environment variable when it is set and
// not empty, else the built-in default.
CStringA StorageKey()
{
    const DWORD size = ::GetEnvironmentVariableW(kStorageKeyVariable, nullptr, 0);
    if (size > 1) {
        std::vector<wchar_t> value(size, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(kStorageKeyVariable, value.data(), size);
        if (length > 0 && length < size) {
            const CStringA key = WChar2Char(CString(value.data(), static_cast<int>(length)));
            if (!key.IsEmpty()) return key;
        }
    }
    return kDefaultStorageKey;
}

bool IsHexText(const CStringA& text)
{
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

int CommonRunLength(const CStringA& first, const CStringA& second)
{
    char* run = nullptr;
    const int length = STR_LCS(first.GetString(), first.GetLength(), second.GetString(), second.GetLength(), run);
    const std::unique_ptr<char[]> owner(run);  // handed over by STR_LCS
    return length;
}

// The stored code when it decrypts to hexadecimal text that shares a run of at least
// 12 characters with `code`; empty otherwise.
CStringA AgreeingStoredCode(const CBlowfish& cipher, const CStringA& stored, const CStringA& code)
{
    if (stored.GetLength() < 2) return CStringA();  // not one byte of hexadecimal text
    const CStringA plain = cipher.DecryptHexToString(stored, CBlowfish::ModeEcb);
    if (!IsHexText(plain) || CommonRunLength(plain, code) < kLeastCommonRun) return CStringA();
    return plain;
}

}  // namespace

CString CSystemInfo::GetMachineCode()
{
    const CString& code = CachedMachineCode();
    if (code.Find(kNoAdapterCode) >= 0) return code;

    const CStringA narrowCode = WChar2Char(code);
    CString storedText;
    CRegedit::ReadSZ(HKEY_LOCAL_MACHINE, kProductKey, kStoredCodeValue, storedText, 0);
    const CStringA key = StorageKey();
    const CBlowfish cipher(reinterpret_cast<const unsigned char*>(key.GetString()), static_cast<unsigned>(key.GetLength()),
                           kZeroVector);
    const CStringA agreeing = AgreeingStoredCode(cipher, WChar2Char(storedText), narrowCode);
    if (!agreeing.IsEmpty()) return Char2WChar(agreeing);

    const CStringA hex = cipher.EncryptToHex(reinterpret_cast<const unsigned char*>(narrowCode.GetString()),
                                             static_cast<unsigned>(narrowCode.GetLength()), CBlowfish::ModeEcb);
    CRegedit::WriteSZ(HKEY_LOCAL_MACHINE, kProductKey, kStoredCodeValue, CString(hex), 0);
    return code;
}
