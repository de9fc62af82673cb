// A registry key of its own for each test, under HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE\Software (which the platform redirects for 32-bit programs), in
// one view; deleted with everything below it when the test ends.
#pragma once

#include <windows.h>

#include <string>

class ScratchKey {
public:
    ScratchKey(HKEY root, REGSAM view, const wchar_t* label) : m_root(root), m_view(view)
    {
        static unsigned serial = 0;
        m_name = L"Software\\tovrel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(++serial) + L"-" + label;
    }
    ~ScratchKey()
    {
        HKEY software = nullptr;
        if (RegOpenKeyExW(m_root, L"Software", 0, KEY_ALL_ACCESS | m_view, &software) == ERROR_SUCCESS) {
            RegDeleteTreeW(software, m_name.c_str() + wcslen(L"Software\\"));
            RegDeleteKeyExW(software, m_name.c_str() + wcslen(L"Software\\"), m_view, 0);
            RegCloseKey(software);
        }
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    const wchar_t* Path() const { return m_name.c_str(); }
    std::wstring Below(const wchar_t* child) const { return m_name + L"\\" + child; }

    // Sets a value directly through the platform, creating the key.
    LONG Set(const wchar_t* valueName, DWORD type, const void* data, DWORD size) const
    {
        HKEY key = nullptr;
        LONG result = RegCreateKeyExW(m_root, m_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | m_view, nullptr, &key,
                                      nullptr);
        if (result != ERROR_SUCCESS) return result;
        result = RegSetValueExW(key, valueName, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
        return result;
    }
    // The type and stored size of a value, read directly through the platform; false if absent.
    bool Query(const wchar_t* valueName, DWORD& type, DWORD& size, REGSAM view) const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(m_root, m_name.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
        size = 0;
        const LONG result = RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }
    bool Query(const wchar_t* valueName, DWORD& type, DWORD& size) const { return Query(valueName, type, size, m_view); }

private:
    HKEY m_root;
    REGSAM m_view;
    std::wstring m_name;
};
