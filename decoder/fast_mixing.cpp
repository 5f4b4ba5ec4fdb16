// One source row mixed with both phases of the carrier, compiled for every
// SIMD target the CPU may have and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_mixing.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "highway_workarounds-inl.h"

#include "fast_mixing.h"

#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Positions from x on, one at a time; the last position has no right
// neighbour.
void MixTail(const std::uint8_t* samples, const LiftedMixBuffers& buffers, std::int32_t x, std::int32_t width) {
    const auto size = 2 * static_cast<std::size_t>(width);
    for (; x < width; ++x)
        for (std::size_t half = 0; half < 2; ++half) {
            const std::size_t at = 2 * std::size_t(x) + half;
            const std::int32_t sample = std::size_t(x) + half < std::size_t(width) ? samples[std::size_t(x) + half] : 0;
            for (int phase = 0; phase < 2; ++phase)
                buffers.out[phase][at] =
                    static_cast<std::int16_t>(buffers.tables[phase][at] * sample - buffers.lifts[phase][at]);
        }
    buffers.out[0][size - 1] = buffers.out[1][size - 1] = 0;
}

#if HWY_TARGET == HWY_SCALAR

void MixLinesLiftedImpl(const std::uint8_t* samples, const LiftedMixBuffers& buffers, std::int32_t width) {
    MixTail(samples, buffers, 0, width);
}

#else

// Each 32-bit lane takes a sample and its right neighbour as two 16-bit
// values; the products fit 16 bits, and so does the lifted result.
void MixLinesLiftedImpl(const std::uint8_t* samples, const LiftedMixBuffers& mixBuffers, std::int32_t width) {
    // A copy the stores below cannot alias, so its pointers stay in registers.
    const LiftedMixBuffers buffers = mixBuffers;
    const hn::ScalableTag<std::uint32_t> du32;
    const hn::Repartition<std::int16_t, decltype(du32)> d16;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(du32));
    const auto mix = [&](std::int32_t x, hn::Vec<decltype(d16)> both) {
        const auto at = 2 * std::size_t(x);
        for (int phase = 0; phase < 2; ++phase)
            hn::StoreU(hn::Sub(hn::Mul(both, hn::LoadU(d16, buffers.tables[phase] + at)),
                               hn::LoadU(d16, buffers.lifts[phase] + at)),
                       d16, buffers.out[phase] + at);
    };
#if HWY_TARGET == HWY_AVX3_DL
    // Whole vectors to the end: the samples from x on (none past the line)
    // spread into (sample, right neighbour) lanes.
    std::int32_t x = 0;
    for (; x + lanes < width; x += lanes)
        mix(x, NeighbourPairs(d16, samples + x, lanes + 1));
    for (; x < width; x += lanes)
        mix(x, NeighbourPairs(d16, samples + x, width - x));
#else
    const hn::Rebind<std::uint8_t, decltype(du32)> du8;
    std::int32_t x = 0;
    for (; x + lanes < width; x += lanes) {
        const auto left = hn::PromoteTo(du32, hn::LoadU(du8, samples + x));
        const auto right = hn::PromoteTo(du32, hn::LoadU(du8, samples + x + 1));
        mix(x, hn::BitCast(d16, hn::Or(left, hn::ShiftLeft<16>(right))));
    }
    MixTail(samples, buffers, x, width);
#endif
}

#endif

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(MixLinesLiftedImpl);

void MixLinesLifted(const std::uint8_t* samples, const LiftedMixBuffers& buffers, std::int32_t width) {
    HWY_DYNAMIC_DISPATCH(MixLinesLiftedImpl)(samples, buffers, width);
}

} // namespace chromaloom
#endif
