// One registry value that a test sets or removes for its own scope: what was there
// before (the value, and every key of the path) is put back afterwards.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The constructor only reads: it records the old value and the missing keys, and Set or Remove
// make the changes. Copying is disabled because a second object would restore the same state
// again. Guards for the same value must be destroyed in reverse order of construction, as scopes
// do, so that the oldest state is put back last.
class ScopedRegistryValue {
public:
    // `view`: 0 for the default view of a 32-bit program, or KEY_WOW64_64KEY.
    ScopedRegistryValue(HKEY root, std::wstring subKey, std::wstring name, REGSAM view = 0)
        : m_root(root), m_subKey(std::move(subKey)), m_name(std::move(name)), m_view(view)
    {
        // The keys of the path that do not exist yet, deepest last.
        for (std::wstring path = m_subKey; !path.empty() && !KeyExists(path);) {
            // The walk goes from the deepest key upwards, so inserting at the front puts parents
            // first. If only A exists of A\B\C, the list becomes A\B, A\B\C.
            m_createdKeys.insert(m_createdKeys.begin(), path);
            const size_t slash = path.find_last_of(L'\\');
            path = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        }
        HKEY key = nullptr;
        if (::RegOpenKeyExW(m_root, m_subKey.c_str(), 0, KEY_QUERY_VALUE | m_view, &key) == ERROR_SUCCESS) {
            DWORD size = 0;
            // The first query only asks for the type and size, and the second fetches the data
            // into a buffer of that size. Any type can be saved, since the bytes are not
            // interpreted.
            if (::RegQueryValueExW(key, m_name.c_str(), nullptr, &m_savedType, nullptr, &size) == ERROR_SUCCESS) {
                m_saved.resize(size);
                m_hadValue = ::RegQueryValueExW(key, m_name.c_str(), nullptr, &m_savedType, m_saved.data(), &size) ==
                             ERROR_SUCCESS;
                m_saved.resize(size);
            }
            ::RegCloseKey(key);
        }
    }
    ~ScopedRegistryValue()
    {
        // A value that existed implies that its whole path did, so in that case the list of keys
        // to delete is empty.
        if (m_hadValue)
            Set(m_savedType, m_saved.data(), static_cast<DWORD>(m_saved.size()));
        else
            Remove();
        // Runs deepest first, because RegDeleteKeyExW refuses a key that still has subkeys. For a
        // key that was never created the call just fails.
        for (auto path = m_createdKeys.rbegin(); path != m_createdKeys.rend(); ++path)
            ::RegDeleteKeyExW(m_root, path->c_str(), m_view, 0);
    }
    ScopedRegistryValue(const ScopedRegistryValue&) = delete;
    ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

    bool Set(DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        // Creates every missing key along the path, which is why the constructor has to list them
        // beforehand.
        if (::RegCreateKeyExW(m_root, m_subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | m_view, nullptr, &key,
                              nullptr) != ERROR_SUCCESS)
            return false;
        const bool set = ::RegSetValueExW(key, m_name.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
                         ERROR_SUCCESS;
        ::RegCloseKey(key);
        return set;
    }
    bool SetText(const std::wstring& text)
    {
        // The size is in bytes and includes the terminating null, so "12345" is stored as 12
        // bytes.
        return Set(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    bool SetNumber(DWORD number) { return Set(REG_DWORD, &number, sizeof number); }
    void Remove()
    {
        HKEY key = nullptr;
        // Without the key there is no value to delete. The key itself is left in place.
        if (::RegOpenKeyExW(m_root, m_subKey.c_str(), 0, KEY_SET_VALUE | m_view, &key) != ERROR_SUCCESS) return;
        ::RegDeleteValueW(key, m_name.c_str());
        ::RegCloseKey(key);
    }
    // The value's text now (REG_SZ), and whether there is one.
    bool ReadText(std::wstring& text) const
    {
        text.clear();
        HKEY key = nullptr;
        if (::RegOpenKeyExW(m_root, m_subKey.c_str(), 0, KEY_QUERY_VALUE | m_view, &key) != ERROR_SUCCESS) return false;
        DWORD type = 0, size = 0;
        bool read = ::RegQueryValueExW(key, m_name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
        if (read) {
            // Registry text may be stored without a terminating null, so one extra zeroed unit is
            // allocated, which also leaves room for an odd byte count.
            std::vector<wchar_t> units(size / sizeof(wchar_t) + 1, L'\0');
            read = ::RegQueryValueExW(key, m_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(units.data()),
                                      &size) == ERROR_SUCCESS;
            text.assign(units.data(), size / sizeof(wchar_t));
            // Cuts at the first null: "abc" stored with its terminator is 8 bytes, read as 4 units
            // and shortened to 3.
            text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
        }
        ::RegCloseKey(key);
        return read;
    }
    // The stored data length in bytes, or -1 when there is no value.
    long DataSize() const
    {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(m_root, m_subKey.c_str(), 0, KEY_QUERY_VALUE | m_view, &key) != ERROR_SUCCESS) return -1;
        DWORD size = 0;
        const bool read = ::RegQueryValueExW(key, m_name.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
        ::RegCloseKey(key);
        // A value that exists with no data gives 0, which keeps it distinct from a missing one.
        return read ? static_cast<long>(size) : -1;
    }

private:
    bool KeyExists(const std::wstring& path) const
    {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(m_root, path.c_str(), 0, KEY_QUERY_VALUE | m_view, &key) != ERROR_SUCCESS) return false;
        ::RegCloseKey(key);
        return true;
    }

    HKEY m_root;
    std::wstring m_subKey, m_name;
    // Added to the access rights of every open and create and passed to the key deletion, so that
    // saving, changing and restoring all act on the same registry view.
    REGSAM m_view;
    std::vector<std::wstring> m_createdKeys;
    bool m_hadValue = false;
    DWORD m_savedType = 0;
    std::vector<BYTE> m_saved;
};
