// CLnkFileMan: a reader of shell shortcut (.lnk) files that keeps one shell-link object
// open for its lifetime, in the single-threaded COM apartment of the thread that made it,
// or in the multithreaded one when that thread is already there.
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

struct IPersistFile;
struct IShellLinkW;

class TOVREL_API CLnkFileMan {
public:
    // Starts COM and creates the link object; on any failure the object holds nothing
    // and its readers return 0.
    CLnkFileMan();
    // Copies share the link object: each holds its own references and its own COM start.
    CLnkFileMan(const CLnkFileMan& other);
    CLnkFileMan& operator=(const CLnkFileMan& other);
    ~CLnkFileMan();

    // Loads and resolves the shortcut at `path` (under 260 characters), then reads its
    // arguments or its icon location (the icon index is dropped). 1 on success, else 0.
    int GetCmdParas(const wchar_t* path, CString& arguments);
    int GetIcon(const wchar_t* path, CString& iconPath);

private:
    int Init();
    void UnInit();
    int GetString(const wchar_t* path, CString& text, int (*read)(IShellLinkW*, CString&));

    // Both null, or both held together with one COM start of this object (none on a
    // thread of the multithreaded apartment).
    IPersistFile* m_pPersistFile;
    IShellLinkW* m_pShellLink;
};
