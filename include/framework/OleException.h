// COleException: the framework's exception for a failed OLE or automation call,
// carrying the call's status code. Thrown by value; catch it by reference.
#pragma once

#include "framework/Platform.h"
#include <wtypes.h>

class COleException {
public:
    explicit COleException(SCODE sc) noexcept : m_sc(sc) {}

    SCODE m_sc;  // the status code of the call that failed
};
