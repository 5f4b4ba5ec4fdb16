// The burst sums of one line, compiled for every SIMD target the CPU may
// have and chosen at run time.
#undef HWY_TARGET_INCLUDE
// Highway includes the file named here again for each target, so the code between the namespace
// macros is built once per target; the name must lead back to this file.
#define HWY_TARGET_INCLUDE "fast_burst_lock.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "fast_burst_lock.h"

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

BurstSums MeasureBurstSumsImpl(const LineWindow& window, const std::int16_t* sinTable, const std::int16_t* cosTable,
                               const BurstWindow& burst) {
    const hn::ScalableTag<std::int32_t> d32;
    // The narrower tags keep the lane count of d32, so one load of samples or table entries widens
    // into exactly one vector of positions.
    const hn::Rebind<std::int16_t, decltype(d32)> d16;
    const hn::Rebind<std::uint8_t, decltype(d32)> du8;
    using V = hn::Vec<decltype(d32)>;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d32));
    const hn::RebindToUnsigned<decltype(d32)> du32;
    // Halved, truncating toward zero: a negative value is raised by one first.
    const auto half = [&](V v) {
        // -3 is raised to -2 and shifts to -1; shifted alone it would round down to -2.
        return hn::ShiftRight<1>(hn::Add(v, hn::BitCast(d32, hn::ShiftRight<31>(hn::BitCast(du32, v)))));
    };
    V lineSin = hn::Zero(d32), lineCos = lineSin, neighbourSin = lineSin, neighbourCos = lineSin;
    for (std::int32_t x = burst.BurstStart; x < burst.BurstMeasureEnd; x += lanes) {
        // With 8 lanes and 3 positions left, only lanes 0 to 2 count. The mask limits the sums,
        // not the loads.
        const auto in = hn::FirstN(d32, static_cast<std::size_t>(burst.BurstMeasureEnd - x));
        const auto row = [&](int k) { return hn::PromoteTo(d32, hn::LoadU(du8, window[k] + x)); };
        const V above2 = row(-2), above1 = row(-1), centre = row(0), below1 = row(1), below2 = row(2);
        for (int phase = 0; phase < 2; ++phase) {
            const V table = hn::PromoteTo(d32, hn::LoadU(d16, (phase == 0 ? sinTable : cosTable) + x));
            // Two lines away the carrier is inverted, so taking off the mean of those rows
            // strengthens the burst and cancels a level common to all three. The inner half
            // truncates before the subtraction, and merging the two halvings would change results.
            // Table 128, centre 200 and outer rows 100 give 25600 - 12800, halved to 6400.
            const V line =
                half(hn::Sub(hn::Mul(table, centre), half(hn::Add(hn::Mul(table, above2), hn::Mul(table, below2)))));
            const V neighbour = half(hn::Sub(hn::Mul(table, below1), hn::Mul(table, above1)));
            V& lineSum = phase == 0 ? lineSin : lineCos;
            V& neighbourSum = phase == 0 ? neighbourSin : neighbourCos;
            lineSum = hn::Add(lineSum, hn::IfThenElseZero(in, line));
            neighbourSum = hn::Add(neighbourSum, hn::IfThenElseZero(in, neighbour));
        }
    }
    BurstSums sums;
    // Adds up the partial sums the lanes gathered; an empty burst window leaves all four at zero.
    sums.LineSin = hn::GetLane(hn::SumOfLanes(d32, lineSin));
    sums.LineCos = hn::GetLane(hn::SumOfLanes(d32, lineCos));
    sums.NeighbourSin = hn::GetLane(hn::SumOfLanes(d32, neighbourSin));
    sums.NeighbourCos = hn::GetLane(hn::SumOfLanes(d32, neighbourCos));
    return sums;
}

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(MeasureBurstSumsImpl);

BurstSums MeasureBurstSums(const LineWindow& window, const std::int16_t* sinTable, const std::int16_t* cosTable,
                           const BurstWindow& burst) {
    return HWY_DYNAMIC_DISPATCH(MeasureBurstSumsImpl)(window, sinTable, cosTable, burst);
}

} // namespace chromaloom
#endif
