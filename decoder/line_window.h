#pragma once

#include "row_check.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

// Rows of one decoded line and its neighbours, addressed by offset -3 to +3.
inline constexpr int WindowRows = 7;
inline constexpr int WindowCentre = 3;

template <typename T>
struct RowWindow {
    T* rows[WindowRows];
    T* operator[](int offset) const {
        CheckRow(offset + WindowCentre, WindowRows);
        return rows[offset + WindowCentre];
    }
};

// The source rows L - 3 to L + 3, referenced in place.
using LineWindow = RowWindow<const std::uint8_t>;
// The same rows multiplied by one phase of the carrier.
using MixedWindow = RowWindow<const std::int16_t>;

// Storage for seven mixed rows, each a line long.
struct MixedRows {
    std::vector<std::int16_t> rows[WindowRows];

    void Resize(std::int32_t lineWidth) {
        for (auto& r : rows)
            r.assign(static_cast<std::size_t>(lineWidth), 0);
    }
    std::int16_t* operator[](int offset) {
        CheckRow(offset + WindowCentre, WindowRows);
        return rows[offset + WindowCentre].data();
    }
    const std::int16_t* operator[](int offset) const {
        CheckRow(offset + WindowCentre, WindowRows);
        return rows[offset + WindowCentre].data();
    }
    MixedWindow View() const {
        MixedWindow w;
        for (int i = 0; i < WindowRows; ++i)
            w.rows[i] = rows[i].data();
        return w;
    }
};

} // namespace chromaloom
