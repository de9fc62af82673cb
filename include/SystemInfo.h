// CSystemInfo: facts about the machine (memory, disk space, Windows, OpenGL, screen,
// network adapter, bitness).
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include "framework/Platform.h"

class TOVREL_API CSystemInfo {
public:
    CSystemInfo();
    CSystemInfo(const CSystemInfo& other);
    virtual ~CSystemInfo();
    CSystemInfo& operator=(const CSystemInfo& other);

    // Physical memory in bytes, in all and available; 0 when the query fails.
    static unsigned __int64 GetTotalPhysicalMemory();
    static unsigned __int64 GetFreePhysicalMemory();
    // All free bytes of the drive with this letter (not only the caller's quota); 0 on failure.
    static unsigned __int64 GetDirFreeBytes(wchar_t driveLetter);
    // Free bytes of the drive that holds the Windows system folder.
    static unsigned __int64 GetSystemDirFreeBytes();

    // One display line: "Microsoft <version> <edition> <service pack> (build N), 64-bit";
    // empty outside the NT family and before Windows 2000.
    static CString GetOSInfo();
    // GL_VERSION of a context made on `window`, or "0.0.0" when none can be made. A
    // fault inside the driver makes every later call of the process answer "0.0.0"
    // without touching OpenGL. Uses the calling thread's current context slot.
    CString GetOpenGLVersion(HWND window);

    // "WIDTHxHEIGHT" of the primary screen.
    static CString GetDesktopResolutionInfo();
    // 1 if the primary screen is wider than `width`, or else taller than `height`.
    static int IsValidDesktopResolution(int width, int height);
    // Bits per pixel of the screen.
    static int GetColorDepth();

    // 12 upper-case hex digits of the first DHCP-enabled adapter's address; empty if none.
    CString GetMac();
    // 1 for a 32-bit process on 64-bit Windows.
    static int IsWow64();

    // Prerequisite checks: 1 when the machine meets the requirement, else 0.
    // The Windows Installer service "msiserver" opens with full access (administrators
    // only), its configuration and description read, and it is not disabled.
    int IsWindowsInstallerValid();
    // .NET Framework 2.0 with at least this service pack (the first "v2.0..." key under
    // HKLM\SOFTWARE\Microsoft\NET Framework Setup\NDP, opened with full access), or
    // the text value InstallBXBF = "TRUE" under HKLM\SOFTWARE\Microsoft\.NETFramework.
    int ISdonet20spIsInstall(int servicePack);
    // .NET Framework 4 (full) says it is installed, in the registry's default view.
    int ISdonet40IsInstall();
    // The Windows display line names one of the versions of the GM set.
    int IsSupportOSWithGM();
    // The Windows version is not one the BS set excludes (Windows XP SP2, any 5.2
    // version, Windows Vista SP1).
    static int IsSupportOSWithBS();
    // Runs the OpenGL check tool "tool\<toolName>" beside the program's executable and
    // reads its verdict from its output. When it reports an incompatible system, or
    // cannot be started, `explanation` says why; otherwise it is left empty.
    static int IsSupportBSOpenGL(CString& explanation, const wchar_t* toolName);
    // rundll32.exe opens for reading in the system folder and, for a 32-bit process on
    // 64-bit Windows, in the 32-bit system folder too.
    static int VerifyRundll32();
    // The path of the rundll32.exe of the process's bitness; empty if the folder is unknown.
    static CString GetRundll32Info();

    // A stable code of this PC: 32 upper-case hex digits from the first network
    // adapter's address and a digest of the BIOS, disk and adapter serial numbers,
    // computed once per process (concurrent first calls wait for one computation).
    // The code is also kept in HKLM\SOFTWARE\qopa, value USER_GUID, encrypted with
    // Blowfish; a kept code that still shares 12 or more characters with the fresh one
    // is returned instead, and a missing or differing one is replaced.
    // The Blowfish key of the kept code is the environment variable
    // TOVREL_MACHINE_CODE_KEY when it is set and not empty (its text in the ANSI code
    // page), else the built-in trelm386_wogd; a deployment whose earlier installation
    // wrote its codes with another key sets that key there.
    static CString GetMachineCode();

private:
    // The file opens for reading.
    static int IsFileExist(CString path);
};
