// The one export macro of the library: classes are exported whole, free functions one by one.
#pragma once

#if defined(TOVREL_BUILD)
#define TOVREL_API __declspec(dllexport)
#else
#define TOVREL_API __declspec(dllimport)
#endif
