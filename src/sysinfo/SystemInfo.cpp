// OS and hardware facts: memory, disk space, the Windows display line, OpenGL, the
// screen, the DHCP adapter's address and the process bitness.
#include "SystemInfo.h"

#include "OsVersion.h"

#include <iphlpapi.h>
#include <GL/gl.h>

#include <atomic>
#include <csetjmp>
#include <vector>

namespace tovrel {
namespace sysinfo {

namespace {

const unsigned kMaxSystemPath = 260;

// Looks the function up at run time, so that the program still loads on a Windows that lacks it;
// callers must check for null. The module handle needs no release, because GetModuleHandleW adds
// no reference.
template <typename Function> Function Kernel32Function(const char* name)
{
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32");
    return kernel32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name))) : nullptr;
}

// In a 32-bit process on 64-bit Windows, GetSystemInfo describes the emulated 32-bit processor,
// while GetNativeSystemInfo describes the real one. The older call serves only where the newer one
// does not exist.
WORD NativeArchitecture()
{
    using GetNativeSystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);
    SYSTEM_INFO info = {};
    if (const auto getNative = Kernel32Function<GetNativeSystemInfoFunction>("GetNativeSystemInfo"))
        getNative(&info);
    else
        ::GetSystemInfo(&info);
    return info.wProcessorArchitecture;
}

bool RunsUnderWow64(IsWow64ProcessFunction isWow64Process)
{
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

// Workstation and server releases share their version numbers, so the product type has to tell
// them apart. The names end in a space because the edition is appended directly; an unlisted minor
// version adds no name.
const wchar_t* Windows6Name(const OSVERSIONINFOEXW& version)
{
    const bool workstation = version.wProductType == VER_NT_WORKSTATION;
    switch (version.dwMinorVersion) {
    case 0: return workstation ? L"Windows Vista " : L"Windows Server 2008 ";
    case 1: return workstation ? L"Windows 7 " : L"Windows Server 2008 R2 ";
    case 2: return workstation ? L"Windows 8 " : L"Windows Server 2012 ";
    default: return L"";
    }
}

// Translates the product type reported by GetProductInfo. An unlisted type gives an empty text,
// and the display line then simply names no edition.
const wchar_t* EditionName(DWORD productType)
{
    switch (productType) {
    case 1: return L"Ultimate Edition";
    case 2: return L"Home Basic Edition";
    case 3: return L"Home Premium Edition";
    case 4:
    case 10: return L"Enterprise Edition";
    case 6: return L"Business Edition";
    case 7: return L"Standard Edition";
    case 8: return L"Datacenter Edition";
    case 9: return L"Small Business Server";
    case 11: return L"Starter Edition";
    case 12: return L"Datacenter Edition (core installation)";
    case 13: return L"Standard Edition (core installation)";
    case 14: return L"Enterprise Edition (core installation)";
    case 15: return L"Enterprise Edition for Itanium-based Systems";
    case 17: return L"Web Server Edition";
    case 18: return L"Cluster Server Edition";
    case 25: return L"Small Business Server Premium Edition";
    case 48: return L"Professional";
    default: return L"";
    }
}

const wchar_t* Edition6(const OSVERSIONINFOEXW& version)
{
    using GetProductInfoFunction = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
    // GetProductInfo first appeared with version 6.0, so it is looked up at run time instead of
    // being linked.
    const auto getProductInfo = Kernel32Function<GetProductInfoFunction>("GetProductInfo");
    DWORD productType = 0;
    if (!getProductInfo || !getProductInfo(version.dwMajorVersion, version.dwMinorVersion, 0, 0, &productType))
        return L"";
    return EditionName(productType);
}

// Version 5.2 covers several products, so the special cases are tested in order and plain Server
// 2003 is what remains. The server names end in a comma because an edition follows; the XP x64
// name does not, since WindowsDisplayLine adds no server edition for a workstation.
const wchar_t* Windows2003Name(const OSVERSIONINFOEXW& version, WORD architecture)
{
    if (::GetSystemMetrics(SM_SERVERR2)) return L"Windows Server 2003 R2, ";
    if (version.wSuiteMask & VER_SUITE_STORAGE_SERVER) return L"Windows Storage Server 2003, ";
    if (version.wSuiteMask & VER_SUITE_WH_SERVER) return L"Windows Home Server, ";
    if (version.wProductType == VER_NT_WORKSTATION && architecture == PROCESSOR_ARCHITECTURE_AMD64)
        return L"Windows XP Professional x64 Edition";
    return L"Windows Server 2003, ";
}

// The first matching suite bit names the edition, so the order counts: a mask with both the
// datacenter and the enterprise bit reads as Datacenter.
const wchar_t* Server2003Edition(WORD suite, WORD architecture)
{
    if (architecture == PROCESSOR_ARCHITECTURE_IA64) {
        if (suite & VER_SUITE_DATACENTER) return L"Datacenter Edition for Itanium-based Systems";
        if (suite & VER_SUITE_ENTERPRISE) return L"Enterprise Edition for Itanium-based Systems";
        return L"";
    }
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64) {
        if (suite & VER_SUITE_DATACENTER) return L"Datacenter x64 Edition";
        if (suite & VER_SUITE_ENTERPRISE) return L"Enterprise x64 Edition";
        return L"Standard x64 Edition";
    }
    if (suite & VER_SUITE_COMPUTE_SERVER) return L"Compute Cluster Edition";
    if (suite & VER_SUITE_DATACENTER) return L"Datacenter Edition";
    if (suite & VER_SUITE_ENTERPRISE) return L"Enterprise Edition";
    if (suite & VER_SUITE_BLADE) return L"Web Edition";
    return L"Standard Edition";
}

const wchar_t* Windows2000Edition(const OSVERSIONINFOEXW& version)
{
    if (version.wProductType == VER_NT_WORKSTATION) return L"Professional";
    if (version.wSuiteMask & VER_SUITE_DATACENTER) return L"Datacenter Server";
    if (version.wSuiteMask & VER_SUITE_ENTERPRISE) return L"Advanced Server";
    return L"Server";
}

// From version 6 on, the processor architecture decides, and one other than AMD64 or Intel adds
// nothing. For older versions, running under WOW64 is taken as the sign of a 64-bit Windows.
const wchar_t* Bitness(const OSVERSIONINFOEXW& version, WORD architecture)
{
    if (version.dwMajorVersion >= 6) {
        if (architecture == PROCESSOR_ARCHITECTURE_AMD64) return L", 64-bit";
        if (architecture == PROCESSOR_ARCHITECTURE_INTEL) return L", 32-bit";
        return L"";
    }
    return RunsUnderWow64(Kernel32Function<IsWow64ProcessFunction>("IsWow64Process")) ? L", 64-bit" : L", 32-bit";
}

}  // namespace

bool ReadVersion(OSVERSIONINFOEXW& version)
{
    version = OSVERSIONINFOEXW();
    // Must be set before the call: Windows recognises the extended record by its size and only
    // then fills in the service pack, suite and product type that the callers rely on.
    version.dwOSVersionInfoSize = sizeof version;
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)  // the reported version is the point here
#endif
    return ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)) != 0;
}

// Joins name, edition, service pack, build and bitness. Version 6.1 on an AMD64 workstation with
// product type 48, "Service Pack 1" and build 7601 gives "Microsoft Windows 7 Professional Service
// Pack 1 (build 7601), 64-bit". IsSupportOSWithGM searches this text, so a changed name changes
// its answer. Empty when the version cannot be read or is below 5.
CString WindowsDisplayLine()
{
    OSVERSIONINFOEXW version;
    if (!ReadVersion(version)) return CString();
    const WORD architecture = NativeArchitecture();
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 5) return CString();

    CString line = L"Microsoft ";
    if (version.dwMajorVersion == 6) {
        line += Windows6Name(version);
        line += Edition6(version);
    } else if (version.dwMajorVersion == 5 && version.dwMinorVersion == 2) {
        line += Windows2003Name(version, architecture);
        if (version.wProductType != VER_NT_WORKSTATION) line += Server2003Edition(version.wSuiteMask, architecture);
    } else if (version.dwMajorVersion == 5 && version.dwMinorVersion == 1) {
        line += L"Windows XP ";
        line += (version.wSuiteMask & VER_SUITE_PERSONAL) ? L"Home Edition" : L"Professional";
    } else if (version.dwMajorVersion == 5 && version.dwMinorVersion == 0) {
        line += L"Windows 2000 ";
        line += Windows2000Edition(version);
    }
    if (version.szCSDVersion[0]) {
        line += L' ';
        line += version.szCSDVersion;
    }
    line.AppendFormat(L" (build %d)", static_cast<int>(version.dwBuildNumber));
    line += Bitness(version, architecture);
    return line;
}

IsWow64ProcessFunction IsWow64ProcessAddress()
{
    // Threads that race here look up the same address and store the same value, so no lock is
    // needed. A null result looks like "not looked up yet", which is why a failed lookup is
    // repeated.
    static std::atomic<IsWow64ProcessFunction> address{nullptr};
    IsWow64ProcessFunction known = address.load(std::memory_order_acquire);
    if (!known) {
        known = Kernel32Function<IsWow64ProcessFunction>("IsWow64Process");
        address.store(known, std::memory_order_release);
    }
    return known;
}

}  // namespace sysinfo
}  // namespace tovrel

namespace {

using namespace tovrel::sysinfo;

// Set once the OpenGL driver faulted; never cleared.
std::atomic<bool> g_openGLFailed{false};

// A device context of a window (or of the screen, for no window), released on scope exit.
class WindowDC {
public:
    explicit WindowDC(HWND window) : m_window(window), m_dc(::GetDC(window)) {}
    ~WindowDC()
    {
        // GetDC can fail, and then there is nothing to give back. ReleaseDC needs the same window
        // that GetDC was given, so both are kept.
        if (m_dc) ::ReleaseDC(m_window, m_dc);
    }
    // A copy would release the same device context a second time.
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC get() const { return m_dc; }

private:
    HWND m_window;
    HDC m_dc;
};

// Where a fault inside the guarded driver calls of this thread lands.
thread_local std::jmp_buf* t_faultLanding = nullptr;

// Lists hardware-style faults only. C++ exceptions, breakpoints and other codes are not listed, so
// LandOnFault passes them on to the usual handlers.
bool IsFault(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_STACK_OVERFLOW:
        return true;
    default:
        return false;
    }
}

// A vectored handler sees the exceptions of the whole process, so it acts only if the faulting
// thread has set a landing. The landing is cleared before the jump, so that a later fault on this
// thread cannot jump to it again. longjmp does not return, hence no value at the end.
LONG CALLBACK LandOnFault(EXCEPTION_POINTERS* exception)
{
    std::jmp_buf* landing = t_faultLanding;
    if (!landing || !IsFault(exception->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    t_faultLanding = nullptr;
    std::longjmp(*landing, 1);
}

// Faulted is kept apart from Failed because GetOpenGLVersion stops using the driver for good after
// a fault, but tries again after an ordinary failure.
enum class ContextResult { Current, Failed, Faulted };

// Makes a context on `dc` and makes it current, with faults raised inside the driver
// caught: no object with a destructor lives in this frame, so the jump skips none.
ContextResult MakeCurrentContextGuarded(HDC dc, HGLRC& made)
{
    made = nullptr;
    // The 1 puts this handler ahead of those already registered.
    const PVOID handler = ::AddVectoredExceptionHandler(1, LandOnFault);
    if (!handler) return ContextResult::Failed;
    std::jmp_buf landing;
    // These locals change between setjmp and a possible longjmp; without volatile their values
    // after the jump would be indeterminate.
    HGLRC volatile context = nullptr;
    bool volatile current = false;
    bool volatile faulted = false;
    // setjmp returns 0 when called directly and 1 when LandOnFault jumps back. The landing is set
    // only around the two driver calls, so a fault elsewhere is not caught.
    if (setjmp(landing) == 0) {
        t_faultLanding = &landing;
        context = ::wglCreateContext(dc);
        current = context && ::wglMakeCurrent(dc, context);
        t_faultLanding = nullptr;
    } else {
        faulted = true;  // the context, if any, is abandoned with the driver's state
    }
    ::RemoveVectoredExceptionHandler(handler);
    // Returns before the clean-up below, because wglDeleteContext would enter the driver that has
    // just faulted.
    if (faulted) return ContextResult::Faulted;
    if (!current) {
        if (context) ::wglDeleteContext(context);
        return ContextResult::Failed;
    }
    // The context now belongs to the caller, who must make it no longer current and then delete
    // it.
    made = context;
    return ContextResult::Current;
}

// wglCreateContext needs a device context that already has a pixel format. The values are a
// request: ChoosePixelFormat picks the closest format that the device offers.
void SetOpenGLPixelFormat(HDC dc)
{
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 24;
    format.cDepthBits = 16;
    format.iLayerType = PFD_MAIN_PLANE;
    // A window keeps the first pixel format ever set on it; the results do not matter.
    ::SetPixelFormat(dc, ::ChoosePixelFormat(dc, &format), &format);
}

}  // namespace

CSystemInfo::CSystemInfo() = default;
CSystemInfo::CSystemInfo(const CSystemInfo&) = default;
CSystemInfo::~CSystemInfo() = default;
CSystemInfo& CSystemInfo::operator=(const CSystemInfo&) = default;

unsigned __int64 CSystemInfo::GetTotalPhysicalMemory()
{
    MEMORYSTATUSEX status = {};
    // GlobalMemoryStatusEx fails unless the record states its own size first; a failure is
    // reported as 0 bytes.
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

unsigned __int64 CSystemInfo::GetFreePhysicalMemory()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

// Builds a root such as "C:\" from the letter. The last argument receives the free bytes of the
// whole volume, not the share left under a user's quota. A full drive and an unreadable one both
// give 0.
unsigned __int64 CSystemInfo::GetDirFreeBytes(wchar_t driveLetter)
{
    const wchar_t root[] = {driveLetter, L':', L'\\', 0};
    ULARGE_INTEGER free = {};
    return ::GetDiskFreeSpaceExW(root, nullptr, nullptr, &free) ? free.QuadPart : 0;
}

unsigned __int64 CSystemInfo::GetSystemDirFreeBytes()
{
    wchar_t folder[kMaxSystemPath] = {};
    const UINT length = ::GetSystemDirectoryW(folder, kMaxSystemPath);
    if (length == 0 || length >= kMaxSystemPath) return 0;
    // The system folder's path begins with its drive letter, so the first character is enough.
    return GetDirFreeBytes(folder[0]);
}

CString CSystemInfo::GetOSInfo() { return WindowsDisplayLine(); }

// Needs a current context before it can ask for the version, so it sets a pixel format, makes a
// temporary context on the window and removes it again. "0.0.0" means that no context could be
// had; an empty text means that the driver named no version.
CString CSystemInfo::GetOpenGLVersion(HWND window)
{
    const CString none = L"0.0.0";
    if (g_openGLFailed.load()) return none;
    const WindowDC dc(window);
    SetOpenGLPixelFormat(dc.get());
    HGLRC context = nullptr;
    switch (MakeCurrentContextGuarded(dc.get(), context)) {
    case ContextResult::Faulted:
        g_openGLFailed.store(true);  // the driver is not touched again
        return none;
    case ContextResult::Failed:
        return none;
    case ContextResult::Current:
        break;
    }
    const auto* version = reinterpret_cast<const char*>(::glGetString(GL_VERSION));
    // Copied while the context still exists, because the string belongs to the OpenGL
    // implementation. The -1 stands for zero-terminated text.
    const CString text = version ? CString(tovrel::framework::WidenText(version, -1, CP_ACP)) : CString();
    ::wglMakeCurrent(nullptr, nullptr);
    ::wglDeleteContext(context);
    return text;
}

// Width and height of the primary screen in pixels, for example "1920x1080".
CString CSystemInfo::GetDesktopResolutionInfo()
{
    CString text;
    text.Format(L"%dx%d", ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    return text;
}

int CSystemInfo::IsValidDesktopResolution(int width, int height)
{
    return ::GetSystemMetrics(SM_CXSCREEN) > width || ::GetSystemMetrics(SM_CYSCREEN) > height ? 1 : 0;
}

int CSystemInfo::GetColorDepth()
{
    const WindowDC screen(nullptr);
    return screen.get() ? ::GetDeviceCaps(screen.get(), BITSPIXEL) : 0;
}

// Takes the first adapter in the list that has DHCP enabled and writes its first six address bytes
// as 12 upper-case hex digits without separators: 0, 26, 43 begin "001A2B". Empty when no adapter
// qualifies.
CString CSystemInfo::GetMac()
{
    ULONG size = 0;
    // Without a buffer the call only reports the size needed, so ERROR_BUFFER_OVERFLOW is the
    // expected result; a system without adapters returns another code.
    if (::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return CString();
    // Whole 8-byte units, so that the records are aligned as they need.
    std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    if (::GetAdaptersInfo(adapters, &size) != ERROR_SUCCESS) return CString();
    for (const IP_ADAPTER_INFO* adapter = adapters; adapter; adapter = adapter->Next) {
        if (!adapter->DhcpEnabled) continue;
        CString mac;
        for (int i = 0; i < 6; ++i) mac.AppendFormat(L"%02X", adapter->Address[i]);
        return mac;
    }
    return CString();
}

int CSystemInfo::IsWow64() { return RunsUnderWow64(IsWow64ProcessAddress()) ? 1 : 0; }
