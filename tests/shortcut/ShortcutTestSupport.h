// Helpers shared by the shortcut tests: unique names, files removed at the end of a
// scope, temporary folders, and shortcuts read through the shell-link object directly.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include "TempFolder.h"

#include <string>

// A name no other test program uses: prefix, process id, a counter.
inline std::wstring UniqueName(const wchar_t* prefix)
{
    static int counter = 0;
    return std::wstring(prefix) + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

// The system's temporary folder itself, with a trailing backslash (files made directly
// in it have unique names and are removed by RemovedAtEnd).
inline std::wstring TempFolder()
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

inline std::wstring DesktopFolder()
{
    wchar_t folder[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, folder, CSIDL_DESKTOPDIRECTORY, TRUE);
    return folder;
}

inline std::wstring DesktopShortcut(const std::wstring& name) { return DesktopFolder() + L"\\" + name + L".lnk"; }

inline bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Deletes the file at `path` when the scope ends (read-only ones too).
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(std::wstring path) : m_path(std::move(path)) {}
    ~RemovedAtEnd()
    {
        SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(m_path.c_str());
    }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// What the shell-link object itself reads from a shortcut file, loaded without resolving.
struct LinkContents {
    bool loaded = false;
    std::wstring target, arguments, icon;
    int iconIndex = -1;
};

inline LinkContents ReadLinkDirectly(const std::wstring& path)
{
    LinkContents contents;
    const HRESULT com = CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
                contents.loaded = true;
                wchar_t text[1100] = {};
                WIN32_FIND_DATAW found;
                if (SUCCEEDED(link->GetPath(text, 1100, &found, SLGP_RAWPATH))) contents.target = text;
                text[0] = 0;
                if (SUCCEEDED(link->GetArguments(text, 1100))) contents.arguments = text;
                text[0] = 0;
                if (SUCCEEDED(link->GetIconLocation(text, 1100, &contents.iconIndex))) contents.icon = text;
            }
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return contents;
}

// The running program's own path.
inline std::wstring ProgramPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}
