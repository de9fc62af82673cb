// Free registry functions.
#pragma once

#include "TovrelApi.h"

#include "framework/Platform.h"

// 1 if `subKey` under `root` opens with KEY_ALL_ACCESS (default view), else 0: a key
// that exists but cannot be opened with full access counts as absent.
TOVREL_API int CheckRegPathIsExist(HKEY root, const wchar_t* subKey);
