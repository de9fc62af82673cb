#include <gtest/gtest.h>
#include "DllTovrel.h"
TEST(Module, Smoke) { CDllTovrel a, b; a = b; }
