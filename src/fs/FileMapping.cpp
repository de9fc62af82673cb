// Named shared memory: a paging-file mapping, bound to the object at its first use.
#include "FileMapping.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

// The size of the mapping behind a view: the section's own size where the system tells
// it, else the mapped region (whole pages).
SIZE_T BlockSize(HANDLE mapping, const void* view)
{
    struct SectionBasicInformation {
        PVOID base;
        ULONG attributes;
        LARGE_INTEGER size;
    };
    using QuerySection = LONG(WINAPI*)(HANDLE, int, PVOID, SIZE_T, SIZE_T*);
    static const QuerySection query = reinterpret_cast<QuerySection>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySection")));
    SectionBasicInformation information = {};
    if (query && query(mapping, 0, &information, sizeof information, nullptr) >= 0 && information.size.QuadPart > 0)
        return static_cast<SIZE_T>(information.size.QuadPart);

    MEMORY_BASIC_INFORMATION region = {};
    if (::VirtualQuery(view, &region, sizeof region) == 0) return 0;
    return region.RegionSize;
}

}  // namespace

CFileMapping::CFileMapping() : mappingHandle(nullptr), view(nullptr), mutex(FALSE, nullptr), ownsMapping(FALSE) {}

CFileMapping::~CFileMapping()
{
    FreeMapping();
    // A block this object only opened keeps its handle for the life of the process, so
    // that the block outlives its creator while a reader is about.
    if (mappingHandle && ownsMapping) ::CloseHandle(mappingHandle);
}

bool CFileMapping::Bind(const CString& name, unsigned long createSize)
{
    if (mappingHandle) return true;
    mappingHandle = ::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!mappingHandle && createSize > 0) {
        mappingHandle = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, createSize, name);
        if (mappingHandle) ownsMapping = TRUE;
    }
    return mappingHandle != nullptr;
}

void* CFileMapping::MapView()
{
    FreeMapping();
    view = ::MapViewOfFile(mappingHandle, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    return view;
}

int CFileMapping::CopyIntoBlock(const CString& name, const void* source, unsigned long count, SIZE_T sourceSize)
{
    if (!source || !Bind(name, count) || !MapView()) return 0;
    const SIZE_T copied = (std::min)({static_cast<SIZE_T>(count), sourceSize, BlockSize(mappingHandle, view)});
    std::memcpy(view, source, copied);
    return 1;
}

int CFileMapping::WriteFileMapping(CString name, void* source, unsigned long count)
{
    return CopyIntoBlock(name, source, count, static_cast<SIZE_T>(count));
}

void* CFileMapping::ReadFileMapping(CString name)
{
    if (!Bind(name, 0)) return nullptr;
    return MapView();
}

void CFileMapping::FreeMapping()
{
    if (view) ::UnmapViewOfFile(view);
    view = nullptr;
}

int CFileMapping::WriteData(CString name, const CString& text, unsigned long count)
{
    CSingleLock lock(&mutex, TRUE);
    const SIZE_T textBytes = (static_cast<SIZE_T>(text.GetLength()) + 1) * sizeof(wchar_t);
    const int result = CopyIntoBlock(name, text.GetString(), count, textBytes);
    FreeMapping();
    return result;
}

int CFileMapping::ReadData(CString name, CString& text)
{
    CSingleLock lock(&mutex, TRUE);
    text.Empty();
    if (Bind(name, 0) && MapView()) {
        const auto* units = static_cast<const wchar_t*>(view);
        const SIZE_T capacity = BlockSize(mappingHandle, view) / sizeof(wchar_t);
        text = CString(units, static_cast<int>(std::find(units, units + capacity, L'\0') - units));
    }
    FreeMapping();
    return text.IsEmpty() ? 0 : 1;
}
