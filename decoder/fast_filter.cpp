// The chroma filter's horizontal taps as 16-bit multiply-adds, compiled for
// every SIMD target the CPU may have and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_filter.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "fast_filter.h"

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One kernel row as weights by tap offset -8 to +8, two taps to a pair.
struct PairedKernel {
    std::int32_t pairs[9]; // taps -8 + 2p and -7 + 2p, packed as two 16-bit weights
    int first, last;       // the pairs with any non-zero weight
};

constexpr PairedKernel Pair(const std::int32_t (&row)[9]) {
    // Column 0 is stored halved because the reference adds the centre sample twice.
    auto tap = [&](int j) { return j > 8 ? 0 : row[j < 0 ? -j : j] * (j == 0 ? 2 : 1); };
    PairedKernel k{};
    k.first = 9;
    k.last = -1;
    for (int p = 0; p < 9; ++p) {
        const int lo = tap(-8 + 2 * p), hi = tap(-7 + 2 * p);
        k.pairs[p] = static_cast<std::int32_t>(static_cast<std::uint16_t>(lo) |
                                               (static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16));
        if (lo != 0 || hi != 0) {
            k.first = k.first < p ? k.first : p;
            k.last = p;
        }
    }
    return k;
}

constexpr PairedKernel Kernels[RowWeightings] = {Pair(FastChromaKernel[0]), Pair(FastChromaKernel[1]),
                                                 Pair(FastChromaKernel[2]), Pair(FastChromaKernel[3]),
                                                 Pair(FastTrapKernel[0]),   Pair(FastTrapKernel[2])};

#if HWY_TARGET == HWY_SCALAR

// For CPUs without vectors: the same pairs, one position at a time.
void WeightRowImpl(const std::int16_t* pairs, std::int32_t* const out[RowWeightings], std::int32_t from,
                   std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
        for (int w = 0; w < RowWeightings; ++w) {
            const PairedKernel& k = Kernels[w];
            std::int32_t sum = 0;
            for (int p = k.first; p <= k.last; ++p) {
                const auto at = static_cast<std::size_t>(2 * (x - 8 + 2 * p));
                sum += static_cast<std::int16_t>(k.pairs[p] & 0xffff) * pairs[at] +
                       static_cast<std::int16_t>(static_cast<std::uint32_t>(k.pairs[p]) >> 16) * pairs[at + 1];
            }
            out[w][x] = sum;
        }
    }
}

#else

void WeightRowImpl(const std::int16_t* pairs, std::int32_t* const out[RowWeightings], std::int32_t from,
                   std::int32_t to) {
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Repartition<std::int16_t, decltype(d32)> d16;
    using V = hn::Vec<decltype(d32)>;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d32));
    for (std::int32_t x = from; x < to; x += lanes) {
        V sum0[RowWeightings], sum1[RowWeightings];
        for (int w = 0; w < RowWeightings; ++w)
            sum0[w] = sum1[w] = hn::Zero(d32);
        // Each load of neighbouring pairs serves every kernel that weights it.
        for (int p = 0; p < 9; ++p) {
            const auto samples = hn::LoadU(d16, pairs + 2 * (x - 8 + 2 * p));
            for (int w = 0; w < RowWeightings; ++w) {
                if (p < Kernels[w].first || p > Kernels[w].last)
                    continue;
                const auto weights = hn::BitCast(d16, hn::Set(d32, Kernels[w].pairs[p]));
                sum0[w] = hn::ReorderWidenMulAccumulate(d32, samples, weights, sum0[w], sum1[w]);
            }
        }
        for (int w = 0; w < RowWeightings; ++w)
            hn::StoreU(hn::RearrangeToOddPlusEven(sum0[w], sum1[w]), d32, out[w] + x);
    }
}

#endif

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(WeightRowImpl);

void WeightRow(const std::int16_t* pairs, std::int32_t* const out[RowWeightings], std::int32_t from, std::int32_t to) {
    HWY_DYNAMIC_DISPATCH(WeightRowImpl)(pairs, out, from, to);
}

} // namespace chromaloom
#endif
