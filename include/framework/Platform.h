// The platform's declarations, as the exported headers include them. They define no
// configuration macro of their own (WIN32_LEAN_AND_MEAN, NOMINMAX, UNICODE, ...): the
// client's settings hold.
//
// Where <windows.h> would bring in the old <winsock.h> (a client that has not defined
// WIN32_LEAN_AND_MEAN) and has not been included yet, <winsock2.h> comes first in its
// place, so that a client may include <winsock2.h> before or after any of these headers.
#pragma once

#if !defined(WIN32_LEAN_AND_MEAN) && !defined(_INC_WINDOWS) && !defined(_WINDOWS_) && !defined(_WINSOCKAPI_)
#include <winsock2.h>
#endif
#include <windows.h>
