// The library loaded and unloaded at run time, as a plug-in host would: its first
// operation works with no set-up call, and it unloads cleanly, more than once.
#include <gtest/gtest.h>

#include <windows.h>

namespace {

// unsigned int utf8_decode(char*, unsigned int*), by its exported name.
using Utf8Decode = unsigned int (*)(char*, unsigned int*);
#if defined(_MSC_VER)
const char kUtf8Decode[] = "?utf8_decode@@YAIPADPAI@Z";
#else
const char kUtf8Decode[] = "_Z11utf8_decodePcPj";
#endif

}  // namespace

TEST(LoadUnload, FirstCallNeedsNoSetUpAndTheModuleUnloads)
{
    ASSERT_EQ(GetModuleHandleW(L"tovrel.dll"), nullptr) << "this program must not import the library";
    for (int round = 0; round < 3; ++round) {
        HMODULE module = LoadLibraryW(L"tovrel.dll");
        ASSERT_NE(module, nullptr) << "round " << round << ", error " << GetLastError();
        auto decode = reinterpret_cast<Utf8Decode>(reinterpret_cast<void*>(GetProcAddress(module, kUtf8Decode)));
        ASSERT_NE(decode, nullptr);
        char text[] = "\xE4\xB8\xAD";
        unsigned int position = 0;
        EXPECT_EQ(decode(text, &position), 0x4E2Du);
        EXPECT_EQ(position, 3u);
        ASSERT_TRUE(FreeLibrary(module));
        EXPECT_EQ(GetModuleHandleW(L"tovrel.dll"), nullptr) << "still loaded after round " << round;
    }
}
