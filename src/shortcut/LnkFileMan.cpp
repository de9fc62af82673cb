// CLnkFileMan: its object holds either nothing or both interfaces of one link object
// together with one COM start of its own, which it ends when it lets them go. Copies
// share the link object and count their references, so every copy releases safely.
#include "LnkFileMan.h"

#include "shortcut/ShellLink.h"

using tovrel::framework::ComPtr;
using namespace tovrel::shortcut;

namespace {

int ReadArguments(IShellLinkW* link, CString& text)
{
    return ReadLinkText(text, [link](wchar_t* buffer) { return link->GetArguments(buffer, kTextBuffer); }) ? 1 : 0;
}

int ReadIconLocation(IShellLinkW* link, CString& text)
{
    int index = 0;  // not returned
    return ReadLinkText(text, [link, &index](wchar_t* buffer) {
               return link->GetIconLocation(buffer, kTextBuffer, &index);
           }) ? 1 : 0;
}

}  // namespace

CLnkFileMan::CLnkFileMan() : m_pPersistFile(nullptr), m_pShellLink(nullptr) { Init(); }

CLnkFileMan::CLnkFileMan(const CLnkFileMan& other) : m_pPersistFile(nullptr), m_pShellLink(nullptr)
{
    *this = other;
}

CLnkFileMan& CLnkFileMan::operator=(const CLnkFileMan& other)
{
    if (m_pShellLink == other.m_pShellLink) return *this;  // self, or already sharing
    if (!other.m_pShellLink) {
        UnInit();
        return *this;
    }
    // An object that held nothing starts COM for the references it takes; if it cannot,
    // it stays empty.
    if (!m_pShellLink && FAILED(::CoInitialize(nullptr))) return *this;
    other.m_pPersistFile->AddRef();
    other.m_pShellLink->AddRef();
    if (m_pShellLink) {
        m_pPersistFile->Release();
        m_pShellLink->Release();
    }
    m_pPersistFile = other.m_pPersistFile;
    m_pShellLink = other.m_pShellLink;
    return *this;
}

CLnkFileMan::~CLnkFileMan() { UnInit(); }

int CLnkFileMan::Init()
{
    UnInit();
    if (FAILED(::CoInitialize(nullptr))) return 0;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(CreateShellLink(link)) || FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) {
        link.reset();
        file.reset();
        ::CoUninitialize();
        return 0;
    }
    m_pPersistFile = file.get();
    m_pPersistFile->AddRef();
    m_pShellLink = link.get();
    m_pShellLink->AddRef();
    return 1;
}

void CLnkFileMan::UnInit()
{
    if (!m_pShellLink) return;
    m_pPersistFile->Release();
    m_pShellLink->Release();
    m_pPersistFile = nullptr;
    m_pShellLink = nullptr;
    ::CoUninitialize();
}

int CLnkFileMan::GetCmdParas(const wchar_t* path, CString& arguments)
{
    return GetString(path, arguments, ReadArguments);
}

int CLnkFileMan::GetIcon(const wchar_t* path, CString& iconPath)
{
    return GetString(path, iconPath, ReadIconLocation);
}

int CLnkFileMan::GetString(const wchar_t* path, CString& text, int (*read)(IShellLinkW*, CString&))
{
    wchar_t buffer[kTextBuffer];
    if (!m_pShellLink || !read || !CopyToPathBuffer(path, buffer)) return 0;
    if (FAILED(m_pPersistFile->Load(buffer, STGM_READ))) return 0;
    // The framework keeps no thread objects, so no main window owns the resolve; it
    // shows no user interface anyway.
    if (FAILED(m_pShellLink->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH))) return 0;
    return read(m_pShellLink, text);
}
