// Single registry values in either view, the start-up list and the key test.
#include "Regedit.h"
#include "RegistryFunctions.h"

#include "framework/Handles.h"

#include <cstring>
#include <cwchar>
#include <vector>

using tovrel::framework::RegistryKey;

namespace {

const unsigned long kTextBufferBytes = 2048;  // 1023 characters and a terminator
const wchar_t kStartupKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

REGSAM View(int view64) { return view64 ? KEY_WOW64_64KEY : 0; }
REGSAM ReadAccess(int view64) { return KEY_READ | View(view64); }
REGSAM WriteAccess(int view64) { return KEY_WRITE | View(view64); }
REGSAM CreateAccess(int view64) { return KEY_ALL_ACCESS | View(view64); }

// Text as it is handed to the registry: its units, then one unit that is not zero.
// The platform stores a terminator that follows string data in memory as part of the
// value; the value written here is the text alone, twice its length in bytes.
class UnterminatedText {
public:
    explicit UnterminatedText(const wchar_t* text) : m_length(std::wcslen(text)), m_units(m_length + 1, L' ')
    {
        std::memcpy(m_units.data(), text, m_length * sizeof(wchar_t));
    }
    unsigned char* Data() { return reinterpret_cast<unsigned char*>(m_units.data()); }
    unsigned long Bytes() const { return static_cast<unsigned long>(m_length * sizeof(wchar_t)); }

private:
    size_t m_length;
    std::vector<wchar_t> m_units;
};

long SetText(HKEY key, const wchar_t* valueName, const wchar_t* text)
{
    UnterminatedText data(text);
    return RegSetValueExW(key, valueName, 0, REG_SZ, data.Data(), data.Bytes());
}

}  // namespace

CRegedit::CRegedit() = default;
CRegedit::~CRegedit() = default;
CRegedit& CRegedit::operator=(const CRegedit&) { return *this; }

long CRegedit::Read(HKEY root, const wchar_t* subKey, const wchar_t* valueName, unsigned long* type,
                    unsigned char* data, unsigned long* size, int view64)
{
    RegistryKey key;
    const long opened = RegOpenKeyExW(root, subKey, 0, ReadAccess(view64), key.put());
    if (opened != ERROR_SUCCESS) return opened;
    return RegQueryValueExW(key.get(), valueName, nullptr, type, data, size);
}

long CRegedit::Write(HKEY root, const wchar_t* subKey, const wchar_t* valueName, unsigned long type,
                     unsigned char* data, unsigned long size, int view64)
{
    RegistryKey key;
    if (RegOpenKeyExW(root, subKey, 0, WriteAccess(view64), key.put()) != ERROR_SUCCESS) {
        const long created = RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             CreateAccess(view64), nullptr, key.put(), nullptr);
        if (created != ERROR_SUCCESS) return created;
    }
    return RegSetValueExW(key.get(), valueName, 0, type, data, size);
}

long CRegedit::ReadDWORD(HKEY root, const wchar_t* subKey, const wchar_t* valueName, unsigned long& value,
                         int view64)
{
    // Read aside, so that a failed read leaves the caller's value as it was; a shorter
    // value fills only the low bytes.
    unsigned long data = 0, type = 0, size = sizeof data;
    const long result = Read(root, subKey, valueName, &type, reinterpret_cast<unsigned char*>(&data), &size, view64);
    if (result == ERROR_SUCCESS) std::memcpy(&value, &data, size < sizeof data ? size : sizeof data);
    return result;
}

long CRegedit::ReadSZ(HKEY root, const wchar_t* subKey, const wchar_t* valueName, CString& text, int view64)
{
    text.Empty();
    // A zero-filled buffer: data stored without a terminator still ends in one.
    wchar_t* buffer = text.GetBuffer(static_cast<int>(kTextBufferBytes / sizeof(wchar_t)));
    unsigned long type = 0, size = kTextBufferBytes;
    const long result = Read(root, subKey, valueName, &type, reinterpret_cast<unsigned char*>(buffer), &size, view64);
    text.ReleaseBuffer();
    if (result != ERROR_SUCCESS) text.Empty();
    return result;
}

long CRegedit::WriteDWORD(HKEY root, const wchar_t* subKey, const wchar_t* valueName, unsigned long value,
                          int view64)
{
    return Write(root, subKey, valueName, REG_DWORD, reinterpret_cast<unsigned char*>(&value), sizeof value, view64);
}

long CRegedit::WriteSZ(HKEY root, const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text,
                       int view64)
{
    if (!text) return ERROR_INVALID_PARAMETER;
    UnterminatedText data(text);
    return Write(root, subKey, valueName, REG_SZ, data.Data(), data.Bytes(), view64);
}

long CRegedit::RegisterPcStartup(const wchar_t* valueName, const wchar_t* commandLine)
{
    if (!commandLine) return ERROR_INVALID_PARAMETER;
    RegistryKey key;
    const long opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStartupKey, 0, KEY_WRITE, key.put());
    if (opened != ERROR_SUCCESS) return opened;
    return SetText(key.get(), valueName, commandLine);
}

int CheckRegPathIsExist(HKEY root, const wchar_t* subKey)
{
    RegistryKey key;
    return RegOpenKeyExW(root, subKey, 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS ? 1 : 0;
}
