// The shuffles that pack chosen 16-bit lanes of a vector block to its front, shared by
// the UTF-8 and GBK blocks. Plain data: it needs no processor feature.
#pragma once

#include <cstdint>

namespace tovrel {
namespace framework {

// For each 8-bit mask of 16-bit lanes, the byte shuffle that packs the lanes whose bit is
// set to the front, in order (zeros after them), and their number.
struct LanePackTable {
    alignas(16) std::uint8_t shuffles[256][16];
    std::uint8_t counts[256];
};

constexpr LanePackTable MakeLanePackTable()
{
    LanePackTable table = {};
    for (int mask = 0; mask < 256; ++mask) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if (!(mask & (1 << lane))) continue;
            table.shuffles[mask][2 * k] = static_cast<std::uint8_t>(2 * lane);
            table.shuffles[mask][2 * k + 1] = static_cast<std::uint8_t>(2 * lane + 1);
            ++k;
        }
        for (int rest = 2 * k; rest < 16; ++rest) table.shuffles[mask][rest] = 0x80;
        table.counts[mask] = static_cast<std::uint8_t>(k);
    }
    return table;
}

inline constexpr LanePackTable kLanePack = MakeLanePackTable();

}  // namespace framework
}  // namespace tovrel
