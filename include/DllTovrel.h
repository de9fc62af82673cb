// The library's own class: no data, no behaviour; only its assignment is exported.
#pragma once

#include "TovrelApi.h"

class TOVREL_API CDllTovrel {
public:
    CDllTovrel& operator=(const CDllTovrel& other);
};
