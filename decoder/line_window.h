#pragma once

#include <cstdint>
#include <vector>

namespace chromaloom {

// Rows of one decoded line and its neighbours, addressed by offset -3 to +3.
inline constexpr int WindowRows = 7;
inline constexpr int WindowCentre = 3;

struct LineWindow {
    const std::uint8_t* rows[WindowRows];
    const std::uint8_t* operator[](int offset) const { return rows[offset + WindowCentre]; }
};

// Seven rows of 16-bit values, one per line of the window, each a line long.
struct MixedRows {
    std::vector<std::int16_t> rows[WindowRows];

    void Resize(std::int32_t lineWidth) {
        for (auto& r : rows)
            r.assign(static_cast<std::size_t>(lineWidth), 0);
    }
    std::int16_t* operator[](int offset) { return rows[offset + WindowCentre].data(); }
    const std::int16_t* operator[](int offset) const { return rows[offset + WindowCentre].data(); }
};

} // namespace chromaloom
