// The module as a client sees it: loaded through the import table, with its resources,
// running under WoW64 like on the product's 64-bit systems.
#include <gtest/gtest.h>

#include "DllTovrel.h"

#include <windows.h>

#include <string>

namespace {

const WORD kChinesePrc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

HMODULE Library()
{
    HMODULE module = GetModuleHandleW(L"tovrel.dll");
    EXPECT_NE(module, nullptr) << "tovrel.dll is not loaded through the import table";
    return module;
}

std::string ManifestText()
{
    HMODULE module = Library();
    HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(24) /* RT_MANIFEST */, MAKEINTRESOURCEW(2), kChinesePrc);
    if (!found) return std::string();
    HGLOBAL loaded = LoadResource(module, found);
    const char* data = static_cast<const char*>(LockResource(loaded));
    return data ? std::string(data, SizeofResource(module, found)) : std::string();
}

}  // namespace

TEST(Module, StringTableHoldsTheLibraryName)
{
    wchar_t text[32] = {};
    ASSERT_EQ(LoadStringW(Library(), 103, text, 32), 9);
    EXPECT_STREQ(text, L"DllTovrel");
    // The string is stored in the Chinese (PRC) language block.
    EXPECT_NE(FindResourceExW(Library(), MAKEINTRESOURCEW(6) /* RT_STRING */, MAKEINTRESOURCEW(103 / 16 + 1), kChinesePrc),
              nullptr);
}

TEST(Module, ManifestAsksForInvokerLevelAndDpiAwareness)
{
    const std::string manifest = ManifestText();
    ASSERT_FALSE(manifest.empty());
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
}

TEST(Module, RunsUnderWow64)
{
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);
    EXPECT_EQ(GetACP(), 936u);
}

TEST(Module, LibraryClassAssigns)
{
    CDllTovrel first, second;
    CDllTovrel& result = (first = second);
    EXPECT_EQ(&result, &first);
}
