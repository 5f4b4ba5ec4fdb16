#pragma once

#include "sample_source.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace chromaloom {

__extension__ typedef __int128 ExactSum;

// Sums over the lines of the images an import made, for the capture index's
// means. Each value is rounded to a fixed point of 2^-32 and summed in 128-bit
// integers, so that the sums are exact: the parts of a capture add up to
// what one run sums, in whatever order and however the capture was cut.
struct ImportTotals {
    static constexpr double Scale = 4294967296.0; // 2^32

    std::int64_t Lines = 0;
    ExactSum PeriodSum = 0; // input samples
    ExactSum SyncTipSum = 0, BlankingSum = 0; // input units

    void AddLine(double period, const SignalLevels& levels) {
        ++Lines;
        PeriodSum += Fixed(period);
        SyncTipSum += Fixed(levels.SyncTip);
        BlankingSum += Fixed(levels.Blanking);
    }
    void Add(const ImportTotals& other) {
        Lines += other.Lines;
        PeriodSum += other.PeriodSum;
        SyncTipSum += other.SyncTipSum;
        BlankingSum += other.BlankingSum;
    }
    double Mean(ExactSum sum) const {
        return Lines > 0 ? static_cast<double>(static_cast<long double>(sum) / Scale / static_cast<long double>(Lines)) : 0;
    }

    // Samples are within ±1e6 and periods within 1e6 samples, so a value
    // takes at most 2^52 units and a sum overflows only past 2^75 lines.
    static std::int64_t Fixed(double value) { return std::llround(value * Scale); }
};

// A sum as decimal text (JSON numbers cannot carry 128 bits exactly), and back.
std::string ExactSumText(ExactSum sum);
// Throws std::invalid_argument when `text` is not a decimal integer.
ExactSum ParseExactSum(const std::string& text);

} // namespace chromaloom
