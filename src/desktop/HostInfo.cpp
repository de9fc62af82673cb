// The host's IPv4 address and a file's product version.
#if defined(_MSC_VER) && !defined(_WINSOCK_DEPRECATED_NO_WARNINGS)
#define _WINSOCK_DEPRECATED_NO_WARNINGS  // gethostbyname and inet_ntoa: IPv4 only, as intended
#endif
#include "CommonOperation.h"

#include <winsock2.h>
#include <winver.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// WinSock started for the life of the object, and cleaned up only if it started.
class WinSockSession {
public:
    WinSockSession()
    {
        WSADATA data;
        m_started = ::WSAStartup(MAKEWORD(2, 0), &data) == 0;
    }
    ~WinSockSession()
    {
        if (m_started) ::WSACleanup();
    }
    // A copy would call WSACleanup a second time for a single successful WSAStartup.
    WinSockSession(const WinSockSession&) = delete;
    WinSockSession& operator=(const WinSockSession&) = delete;

    bool Started() const { return m_started; }

private:
    bool m_started = false;
};

const int kHostNameBuffer = 260;

}  // namespace

CString CCommonOperation::GetLocalIP()
{
    const WinSockSession winsock;
    if (!winsock.Started()) return CString();
    char name[kHostNameBuffer] = {};
    if (::gethostname(name, kHostNameBuffer) != 0) return CString();
    const hostent* host = ::gethostbyname(name);
    // The address list ends with a null entry, so a null first entry means the host has no
    // address. The family check ensures the entry holds the four bytes that the copy below reads.
    if (!host || host->h_addrtype != AF_INET || !host->h_addr_list || !host->h_addr_list[0]) return CString();
    in_addr address;
    std::memcpy(&address, host->h_addr_list[0], sizeof address);
    // The returned string is built before winsock is destroyed, while inet_ntoa's own buffer is
    // still valid.
    return CString(::inet_ntoa(address));
}

CString CCommonOperation::GetFileVer(const wchar_t* path)
{
    if (!path) return CString();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return CString();
    // VerQueryValueW hands out pointers into this block, so it must outlive translations and
    // value.
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(path, 0, size, block.data())) return CString();

    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* found = nullptr;
    UINT bytes = 0;
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &found, &bytes) || !found) return CString();
    const auto* translations = static_cast<const Translation*>(found);
    // The size is in bytes: 8 bytes give two four-byte entries. The first entry that has a
    // ProductVersion wins.
    for (UINT i = 0; i < bytes / sizeof(Translation); ++i) {
        CString query;
        // Language 0x0409 with code page 0x04b0 gives \StringFileInfo\040904b0\ProductVersion; the
        // zero padding keeps each half at four digits.
        query.Format(L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations[i].language,
                     translations[i].codePage);
        void* value = nullptr;
        UINT length = 0;
        if (::VerQueryValueW(block.data(), query, &value, &length) && value) {
            const auto* text = static_cast<const wchar_t*>(value);
            // For a string value the length counts characters, terminator included, so wcsnlen
            // drops the zero and never reads past the value.
            return CString(text, static_cast<int>(wcsnlen(text, length)));
        }
    }
    return CString();
}
