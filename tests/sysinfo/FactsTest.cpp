// OS and hardware facts against the platform's own answers.
#include "SystemInfo.h"
#include "ProbeRunner.h"

#include <windows.h>
#include <iphlpapi.h>
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

namespace {

const unsigned long long kMiB = 1024ull * 1024;

// The last argument receives the volume's total free bytes, not the share open to the calling
// user, so quotas play no part. A failed query answers 0, which a caller can't tell from a full
// disk.
unsigned long long PlatformFreeBytes(const wchar_t* root)
{
    ULARGE_INTEGER free = {};
    return ::GetDiskFreeSpaceExW(root, nullptr, nullptr, &free) ? free.QuadPart : 0;
}

// Free space moves while other programs write: equal within a margin.
void ExpectNear(unsigned long long ours, unsigned long long platform, unsigned long long margin)
{
    // The smaller value is taken from the larger because both are unsigned: 5 against 8 gives 3,
    // where 5 - 8 would wrap to a huge number and fail any margin.
    EXPECT_LE(ours > platform ? ours - platform : platform - ours, margin) << ours << " vs " << platform;
}

// A hidden top-level window of the system's own STATIC class, so no class has to be registered.
// Windows lets a window's pixel format be set just once, so each independent OpenGL reading needs
// a fresh one. Copying is deleted so that the handle is destroyed once.
class TestWindow {
public:
    TestWindow()
        : m_window(::CreateWindowExW(0, L"STATIC", L"sysinfo test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                     nullptr, nullptr))
    {
    }
    ~TestWindow() { ::DestroyWindow(m_window); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND get() const { return m_window; }

private:
    HWND m_window;
};

// GL_VERSION as the test reads it itself, on a window of its own.
std::wstring PlatformGLVersion()
{
    // Declared first so that it outlives the device context, which is released before the window
    // is destroyed on return.
    const TestWindow window;
    const HDC dc = ::GetDC(window.get());
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.cColorBits = 24;
    format.cDepthBits = 16;
    ::SetPixelFormat(dc, ::ChoosePixelFormat(dc, &format), &format);
    std::wstring version;
    // When a context can't be created or made current, the version stays empty; callers must treat
    // that as no answer.
    if (const HGLRC context = ::wglCreateContext(dc)) {
        if (::wglMakeCurrent(dc, context)) {
            // glGetString needs a current context and its text belongs to the driver, so it is
            // copied before the context is released. Going through unsigned char keeps bytes above
            // 127 from being sign-extended.
            if (const auto* text = reinterpret_cast<const char*>(::glGetString(GL_VERSION)))
                for (; *text; ++text) version += static_cast<wchar_t>(static_cast<unsigned char>(*text));
            ::wglMakeCurrent(nullptr, nullptr);
        }
        ::wglDeleteContext(context);
    }
    ::ReleaseDC(window.get(), dc);
    return version;
}

// Lists the adapters in the platform's order. With none present the sizing call doesn't report an
// overflow, and the list comes back empty, as it does on failure.
std::vector<IP_ADAPTER_INFO> PlatformAdapters()
{
    ULONG size = 0;
    std::vector<IP_ADAPTER_INFO> adapters;
    if (::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return adapters;
    // Counted in whole structures for their alignment, plus one because the division rounds down:
    // 2.5 structures' worth of bytes gives 2 + 1 = 3.
    std::vector<IP_ADAPTER_INFO> buffer(size / sizeof(IP_ADAPTER_INFO) + 1);
    if (::GetAdaptersInfo(buffer.data(), &size) != ERROR_SUCCESS) return adapters;
    // The copies keep their Next pointers, which point into the buffer freed on return: walk the
    // vector, not the links.
    for (const IP_ADAPTER_INFO* adapter = buffer.data(); adapter; adapter = adapter->Next) adapters.push_back(*adapter);
    return adapters;
}

// The display line for the version records Wine reports (a 32-bit program on 64-bit
// Windows), keyed by "major.minor.build/product type".
struct OsCase {
    const char* version;
    const wchar_t* line;
};
const OsCase kOsLines[] = {
    {"4.0.1381/1", L""},
    {"5.0.2195/1", L"Microsoft Windows 2000 Professional Service Pack 4 (build 2195), 64-bit"},
    {"5.1.2600/1", L"Microsoft Windows XP Professional Service Pack 3 (build 2600), 64-bit"},
    {"5.2.3790/1", L"Microsoft Windows XP Professional x64 Edition Service Pack 2 (build 3790), 64-bit"},
    {"5.2.3790/3", L"Microsoft Windows Server 2003, Standard x64 Edition Service Pack 2 (build 3790), 64-bit"},
    // Wine's product type 28 has no edition text.
    {"6.0.6002/1", L"Microsoft Windows Vista  Service Pack 2 (build 6002), 64-bit"},
    {"6.0.6002/3", L"Microsoft Windows Server 2008 Standard Edition Service Pack 2 (build 6002), 64-bit"},
    {"6.1.7601/1", L"Microsoft Windows 7  Service Pack 1 (build 7601), 64-bit"},
    {"6.1.7601/3", L"Microsoft Windows Server 2008 R2 Standard Edition Service Pack 1 (build 7601), 64-bit"},
    {"6.2.9200/1", L"Microsoft Windows 8  (build 9200), 64-bit"},
};
// Passed to the probe one at a time. Expected lines are found by the version the probe reports,
// not by position, so the order here need not match the table above.
const wchar_t* const kWineVersions[] = {L"nt40",  L"win2k", L"winxp",     L"winxp64", L"win2003",
                                        L"vista", L"win2008", L"win7", L"win2008r2", L"win8"};

// Returns a pointer into the static table, or null for a version that isn't listed. The narrow key
// is widened character by character, which is enough for its digits and punctuation.
const OsCase* FindOsCase(const std::wstring& version)
{
    for (const OsCase& c : kOsLines)
        if (version == std::wstring(c.version, c.version + strlen(c.version))) return &c;
    return nullptr;
}

}  // namespace

TEST(SystemInfo, Memory)
{
    // The call fails unless the structure's size is filled in beforehand.
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
    EXPECT_EQ(CSystemInfo::GetTotalPhysicalMemory(), status.ullTotalPhys);
    ExpectNear(CSystemInfo::GetFreePhysicalMemory(), status.ullAvailPhys, 512 * kMiB);
    EXPECT_LE(CSystemInfo::GetFreePhysicalMemory(), CSystemInfo::GetTotalPhysicalMemory());
}

TEST(SystemInfo, FreeDiskSpace)
{
    ExpectNear(CSystemInfo::GetDirFreeBytes(L'C'), PlatformFreeBytes(L"C:\\"), 256 * kMiB);
    ExpectNear(CSystemInfo::GetDirFreeBytes(L'c'), PlatformFreeBytes(L"C:\\"), 256 * kMiB);
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    // The system folder's drive letter makes the root: "C:\Windows\system32" gives "C:\".
    const wchar_t root[] = {system[0], L':', L'\\', 0};
    ExpectNear(CSystemInfo::GetSystemDirFreeBytes(), PlatformFreeBytes(root), 256 * kMiB);
    // Rules out agreement by failure, since the platform helper also answers 0 when its query
    // fails.
    EXPECT_GT(CSystemInfo::GetSystemDirFreeBytes(), 0u);

    // Bit 0 stands for A:, bit 2 for C:. With the mask 0x0C (C: and D:) the loop tests A: and
    // stops; with all 26 letters in use it checks nothing.
    const DWORD drives = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (drives & (1u << i)) continue;
        EXPECT_EQ(CSystemInfo::GetDirFreeBytes(static_cast<wchar_t>(L'A' + i)), 0u) << char('A' + i);
        break;
    }
    for (wchar_t notALetter : {L'\0', L'?', L'\\', L'1'}) EXPECT_EQ(CSystemInfo::GetDirFreeBytes(notALetter), 0u);
}

TEST(SystemInfo, Screen)
{
    const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(CSystemInfo::GetDesktopResolutionInfo(), CString(std::to_wstring(width) + L"x" + std::to_wstring(height)));
    EXPECT_EQ(CSystemInfo::GetDesktopResolutionInfo(), L"1280x1024");  // the tests' virtual screen

    struct Case {
        int width, height, valid;
    };
    // The expected answer is 1 as soon as one side is smaller than the screen's. On 1280x1024,
    // 1279x1029 gives 1, while the exact size and 1281x1025 give 0.
    const Case cases[] = {
        {width, height, 0},      {width - 1, height, 1}, {width, height - 1, 1},
        {width - 1, height + 5, 1}, {width + 5, height - 1, 1}, {width + 1, height + 1, 0},
        {0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSystemInfo::IsValidDesktopResolution(c.width, c.height), c.valid) << c.width << "x" << c.height;

    const HDC screen = ::GetDC(nullptr);
    EXPECT_EQ(CSystemInfo::GetColorDepth(), ::GetDeviceCaps(screen, BITSPIXEL));
    ::ReleaseDC(nullptr, screen);
    EXPECT_EQ(CSystemInfo::GetColorDepth(), 32);
}

TEST(SystemInfo, OpenGLVersion)
{
    const std::wstring expected = PlatformGLVersion();
    ASSERT_FALSE(expected.empty()) << "no OpenGL context: the tests need the virtual X server";
    CSystemInfo info;
    const TestWindow window;
    EXPECT_EQ(info.GetOpenGLVersion(window.get()).Str(), expected);
    EXPECT_EQ(info.GetOpenGLVersion(window.get()).Str(), expected);  // the window keeps its pixel format
    // The reading must leave no context current on this thread, or it would stay bound to a window
    // about to be destroyed.
    EXPECT_EQ(::wglGetCurrentContext(), nullptr);
    const TestWindow another;
    EXPECT_EQ(info.GetOpenGLVersion(another.get()).Str(), expected);
}

TEST(SystemInfo, OpenGLOnAWindowWithoutPixelFormat)
{
    // In a process of its own: a window that cannot take a pixel format gets no context,
    // which is no fault of the driver: a good window then gets its version.
    const std::wstring expected = PlatformGLVersion();
    auto values = RunProbe(L"gl-bad-window");
    EXPECT_EQ(values["bad"], L"0.0.0");
    EXPECT_EQ(values["good"], expected);
    values = RunProbe(L"gl");
    EXPECT_EQ(values["first"], expected);
    EXPECT_EQ(values["again"], expected);
}

TEST(SystemInfo, OpenGLDriverFaultIsContained)
{
    // In processes of their own, the library's import of one driver call pointed at a
    // function that faults: the probe answers "0.0.0" and so does every later one.
    for (const wchar_t* mode : {L"gl-fault-create", L"gl-fault-current"}) {
        auto values = RunProbe(mode);
        // Without the patch in place no fault would occur, and the answers below would prove
        // nothing.
        ASSERT_EQ(values["patched"], L"1") << mode;
        EXPECT_EQ(values["fault"], L"0.0.0") << mode;
        EXPECT_EQ(values["fresh"], L"0.0.0") << mode;
        EXPECT_EQ(values["survived"], L"1") << mode;
    }
}

TEST(SystemInfo, MacOfTheFirstDhcpAdapter)
{
    // Stays empty when no adapter uses DHCP, and the library must then answer an empty text too.
    std::wstring expected;
    for (const IP_ADAPTER_INFO& adapter : PlatformAdapters()) {
        if (!adapter.DhcpEnabled) continue;
        wchar_t digits[3];
        // Six address bytes at two digits each make the 12 characters checked below; the buffer's
        // third place holds the terminator.
        for (int i = 0; i < 6; ++i) {
            swprintf(digits, 3, L"%02X", adapter.Address[i]);
            expected += digits;
        }
        break;
    }
    CSystemInfo info;
    const CString mac = info.GetMac();
    EXPECT_EQ(mac.Str(), expected);
    if (!mac.IsEmpty()) {
        EXPECT_EQ(mac.GetLength(), 12);
        for (int i = 0; i < mac.GetLength(); ++i) EXPECT_TRUE(iswxdigit(mac[i]) && !iswlower(mac[i])) << mac.Str();
    }
}

TEST(SystemInfo, Bitness)
{
    BOOL wow64 = FALSE;
    ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
    EXPECT_EQ(CSystemInfo::IsWow64(), wow64 ? 1 : 0);
    EXPECT_EQ(CSystemInfo::IsWow64(), 1);  // the tests run as 32-bit programs in a 64-bit prefix
    EXPECT_EQ(CSystemInfo::IsWow64(), 1);
}

TEST(SystemInfo, WindowsDisplayLine)
{
    OSVERSIONINFOEXW version = {};
    // The extended structure's size asks for the product type as well, which the key needs to tell
    // workstation from server: 6.1.7601/1 is Windows 7, 6.1.7601/3 is Server 2008 R2.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)));
    const std::wstring key = std::to_wstring(version.dwMajorVersion) + L"." + std::to_wstring(version.dwMinorVersion) +
                             L"." + std::to_wstring(version.dwBuildNumber) + L"/" +
                             std::to_wstring(version.wProductType);
    const OsCase* expected = FindOsCase(key);
    // Stops before the null pointer is read below; a version missing from the table fails here
    // with its key shown.
    ASSERT_NE(expected, nullptr) << key;
    EXPECT_EQ(CSystemInfo::GetOSInfo().Str(), expected->line);
}

TEST(SystemInfo, WindowsDisplayLineOfEachVersion)
{
    for (const wchar_t* wineVersion : kWineVersions) {
        auto values = RunProbe(L"os", wineVersion);
        const OsCase* expected = FindOsCase(values["version"]);
        // An unlisted version ends the whole test, whereas a wrong display line is recorded and
        // the remaining versions still run.
        ASSERT_NE(expected, nullptr) << wineVersion << L": " << values["version"];
        EXPECT_EQ(values["os"], expected->line) << wineVersion;
    }
}
