// COleException: the framework's exception for a failed OLE or automation call,
// carrying the call's status code. Thrown by value; catch it by reference.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wtypes.h>

class COleException {
public:
    explicit COleException(SCODE sc) noexcept : m_sc(sc) {}

    SCODE m_sc;  // the status code of the call that failed
};
