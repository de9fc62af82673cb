#include <gtest/gtest.h>
#include "framework/CString.h"
TEST(CString, Smoke) { CString s(L"ab"); s += L"c"; EXPECT_EQ(s.GetLength(), 3); CString f; f.Format(L"%s-%d", L"x", 5); EXPECT_STREQ(f, L"x-5"); }
