// CSystemInfo: facts about the machine (memory, disk space, Windows, OpenGL, screen,
// network adapter, bitness).
#pragma once

#include "TovrelApi.h"
#include "framework/CString.h"

#include <windows.h>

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
    // failure or a fault in the driver makes every later call of the process answer
    // "0.0.0" without touching OpenGL. Uses the calling thread's current context slot.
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
};
