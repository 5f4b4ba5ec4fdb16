#pragma once

#include "burst_lock.h"
#include "line_window.h"

#include <cstdint>

namespace chromaloom {

// The burst measurement's sums (as MeasureBurst forms them) from the source
// rows, with each product of carrier and sample formed as it is needed, a
// vector of positions at a time. Each term stays within +-16320, so the
// 32-bit sums hold for lines of up to 2^20 samples. Reads whole vectors from
// BurstStart on: the rows and tables must reach that far past BurstMeasureEnd.
BurstSums MeasureBurstSums(const LineWindow& window, const std::int16_t* sinTable, const std::int16_t* cosTable,
                           const BurstWindow& burst);

} // namespace chromaloom
