// The cipher's standard initial subkeys and S-boxes.
#pragma once

#include <cstdint>

namespace tovrel {
namespace web {

const int kSubkeyCount = 18;
const int kSBoxCount = 4;
const int kSBoxSize = 256;

extern const uint32_t kInitialSubkeys[kSubkeyCount];
extern const uint32_t kInitialSBoxes[kSBoxCount][kSBoxSize];

}  // namespace web
}  // namespace tovrel
