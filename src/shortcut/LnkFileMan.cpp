// CLnkFileMan: its object holds either nothing or both interfaces of one link object.
// It starts COM in the single-threaded apartment; on a thread already in the
// multithreaded one it uses that apartment and starts nothing. Copies share the link
// object and count their references, so every copy releases safely.
#include "LnkFileMan.h"

#include "shortcut/ShellLink.h"

using tovrel::framework::ComPtr;
using namespace tovrel::shortcut;

namespace {

// COM for an object about to take link references: a single-threaded start of its own,
// or the multithreaded apartment the thread is already in (no start). The result is
// what CoInitialize gave; false from Usable only when COM cannot be had at all.
HRESULT StartCom() { return ::CoInitialize(nullptr); }
bool Usable(HRESULT started) { return SUCCEEDED(started) || started == RPC_E_CHANGED_MODE; }

// Whether an object that holds link references made a COM start of its own. It did
// unless the thread was in the multithreaded apartment, and its start keeps the thread
// single-threaded while it holds them: so the thread's apartment tells, and no member
// of the object is needed for it.
bool HoldsOwnComStart()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    if (FAILED(::CoGetApartmentType(&type, &qualifier))) return false;
    if (type == APTTYPE_NA) return qualifier == APTTYPEQUALIFIER_NA_ON_STA || qualifier == APTTYPEQUALIFIER_NA_ON_MAINSTA;
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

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
    if (!m_pShellLink && !Usable(StartCom())) return *this;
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
    const HRESULT started = StartCom();
    if (!Usable(started)) return 0;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(CreateShellLink(link)) || FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) {
        link.reset();
        file.reset();
        if (SUCCEEDED(started)) ::CoUninitialize();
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
    if (HoldsOwnComStart()) ::CoUninitialize();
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
