// The chroma filter's horizontal taps as 16-bit multiply-adds, compiled for
// every SIMD target the CPU may have and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_chroma_filter.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "fast_chroma_filter.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One kernel row as weights of the folded sums, two distances to a pair:
// distances 2p and 2p + 1. The centre's sum is the sample twice, which is
// what its halved weight expects.
struct PairedKernel {
    std::int32_t pairs[4]; // two 16-bit weights each
    int count;             // the pairs up to the last non-zero weight
};

constexpr PairedKernel Pair(const std::int32_t (&row)[9]) {
    PairedKernel k{};
    for (int p = 0; p < 4; ++p) {
        const std::int32_t near = row[2 * p], far = row[2 * p + 1];
        k.pairs[p] = static_cast<std::int32_t>(static_cast<std::uint16_t>(near) |
                                               (static_cast<std::uint32_t>(static_cast<std::uint16_t>(far)) << 16));
        if (near != 0 || far != 0)
            k.count = p + 1;
    }
    return k;
}

constexpr PairedKernel Kernels[RowWeightings] = {Pair(FastChromaKernel[0]), Pair(FastChromaKernel[1]),
                                                 Pair(FastChromaKernel[2]), Pair(FastChromaKernel[3]),
                                                 Pair(FastTrapKernel[0]),   Pair(FastTrapKernel[2])};

// Distance 8 carries no weight in any kernel.
static_assert(FastChromaKernel[0][8] == 0 && FastChromaKernel[1][8] == 0 && FastChromaKernel[2][8] == 0 &&
              FastChromaKernel[3][8] == 0 && FastTrapKernel[0][8] == 0 && FastTrapKernel[2][8] == 0);

// Positions from x on, one at a time; the pair of the last position has no
// right neighbour.
void MixTail(const std::uint8_t* samples, const MixRows& rows, std::int32_t x, std::int32_t width) {
    const auto size = 2 * static_cast<std::size_t>(width);
    for (; x < width; ++x)
        for (std::size_t half = 0; half < 2; ++half) {
            const std::size_t at = 2 * std::size_t(x) + half;
            const std::int32_t sample = std::size_t(x) + half < std::size_t(width) ? samples[std::size_t(x) + half] : 0;
            for (int phase = 0; phase < 2; ++phase)
                rows.out[phase][at] =
                    static_cast<std::int16_t>(rows.tables[phase][at] * sample - rows.lifts[phase][at]);
        }
    rows.out[0][size - 1] = rows.out[1][size - 1] = 0;
}

#if HWY_TARGET == HWY_SCALAR

// Where a weighting of a row starts at position x.
std::int32_t LiftAt(const CentreLift* lift, int weighting, std::int32_t x) {
    if (lift == nullptr)
        return 0;
    return weighting == Chroma0 ? lift->Chroma[x] : weighting == Trap0 ? lift->Trap[x] : 0;
}

// For CPUs without vectors: the same folded pairs, one position at a time.
void WeightRowImpl(const std::int16_t* pairs, std::int32_t* const out[RowWeightings], const CentreLift* lift,
                   std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
        std::int32_t folded[8];
        for (int p = 0; p < 4; ++p) {
            const auto near = static_cast<std::size_t>(2 * (x - 2 * p - 1));
            const auto far = static_cast<std::size_t>(2 * (x + 2 * p));
            folded[2 * p] = static_cast<std::int16_t>(pairs[near + 1] + pairs[far]);
            folded[2 * p + 1] = static_cast<std::int16_t>(pairs[near] + pairs[far + 1]);
        }
        for (int w = 0; w < RowWeightings; ++w) {
            const PairedKernel& k = Kernels[w];
            std::int32_t sum = LiftAt(lift, w, x);
            for (int p = 0; p < k.count; ++p)
                sum += static_cast<std::int16_t>(k.pairs[p] & 0xffff) * folded[2 * p] +
                       static_cast<std::int16_t>(static_cast<std::uint32_t>(k.pairs[p]) >> 16) * folded[2 * p + 1];
            out[w][x] = sum;
        }
    }
}

void MixPairsImpl(const std::uint8_t* samples, const MixRows& rows, std::int32_t width) {
    MixTail(samples, rows, 0, width);
}

#else

// This library's list of the target's features lacks the 512-bit dot
// products; the two functions that use them name them.
#undef CHROMALOOM_DOT_PRODUCTS
#if HWY_TARGET == HWY_AVX3_DL
#define CHROMALOOM_DOT_PRODUCTS __attribute__((target(HWY_TARGET_STR ",avx512vnni")))
#else
#define CHROMALOOM_DOT_PRODUCTS
#endif

// The products of neighbouring 16-bit lanes, added in pairs (sum1 zero), or
// added to sum0; in the order that RearrangeToOddPlusEven undoes.
template <class D32, class V16>
CHROMALOOM_DOT_PRODUCTS hn::Vec<D32> MulPairs(D32 d32, V16 samples, V16 weights, hn::Vec<D32>& sum1) {
    sum1 = hn::Zero(d32);
#if HWY_TARGET == HWY_AVX3_DL
    return hn::Vec<D32>{_mm512_madd_epi16(samples.raw, weights.raw)};
#else
    return hn::ReorderWidenMulAccumulate(d32, samples, weights, hn::Zero(d32), sum1);
#endif
}

template <class D32, class V16>
CHROMALOOM_DOT_PRODUCTS hn::Vec<D32> MulAddPairs(D32 d32, V16 samples, V16 weights, hn::Vec<D32> sum0,
                                                 hn::Vec<D32>& sum1) {
#if HWY_TARGET == HWY_AVX3_DL
    (void)d32;
    (void)sum1;
    return hn::Vec<D32>{_mm512_dpwssd_epi32(sum0.raw, samples.raw, weights.raw)};
#else
    return hn::ReorderWidenMulAccumulate(d32, samples, weights, sum0, sum1);
#endif
}

template <bool Lifted>
CHROMALOOM_DOT_PRODUCTS void WeightRowLanes(const std::int16_t* pairs, std::int32_t* const out[RowWeightings],
                                            const CentreLift* lift, std::int32_t from, std::int32_t to) {
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Repartition<std::int16_t, decltype(d32)> d16;
    const hn::Repartition<std::uint32_t, decltype(d32)> du32;
    using V = hn::Vec<decltype(d32)>;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d32));
    // Two vectors of positions at a time, for twice the independent sums;
    // each folded pair serves every kernel that weights it, and every kernel
    // weights the first.
    for (std::int32_t x = from; x < to; x += 2 * lanes) {
        V sum0[2][RowWeightings], sum1[2][RowWeightings];
        for (int p = 0; p < 4; ++p)
            for (int h = 0; h < 2; ++h) {
                const std::int32_t at = x + h * lanes;
                const auto near = hn::LoadU(du32, reinterpret_cast<const std::uint32_t*>(pairs) + (at - 2 * p - 1));
                const auto folded =
                    hn::Add(hn::BitCast(d16, hn::RotateRight<16>(near)), hn::LoadU(d16, pairs + 2 * (at + 2 * p)));
                for (int w = 0; w < RowWeightings; ++w) {
                    if (p >= Kernels[w].count)
                        continue;
                    const auto weights = hn::BitCast(d16, hn::Set(d32, Kernels[w].pairs[p]));
                    if (p > 0) {
                        sum0[h][w] = MulAddPairs(d32, folded, weights, sum0[h][w], sum1[h][w]);
                    } else if (Lifted && (w == Chroma0 || w == Trap0)) {
                        sum1[h][w] = hn::Zero(d32);
                        const auto start = hn::LoadU(d32, (w == Chroma0 ? lift->Chroma : lift->Trap) + at);
                        sum0[h][w] = MulAddPairs(d32, folded, weights, start, sum1[h][w]);
                    } else {
                        sum0[h][w] = MulPairs(d32, folded, weights, sum1[h][w]);
                    }
                }
            }
        for (int h = 0; h < 2; ++h)
            for (int w = 0; w < RowWeightings; ++w)
                hn::StoreU(hn::RearrangeToOddPlusEven(sum0[h][w], sum1[h][w]), d32, out[w] + x + h * lanes);
    }
}

void WeightRowImpl(const std::int16_t* pairs, std::int32_t* const out[RowWeightings], const CentreLift* lift,
                   std::int32_t from, std::int32_t to) {
    if (lift != nullptr)
        WeightRowLanes<true>(pairs, out, lift, from, to);
    else
        WeightRowLanes<false>(pairs, out, lift, from, to);
}

// Each 32-bit lane takes a sample and its right neighbour as two 16-bit
// values; the products fit 16 bits, and so does the lifted result.
void MixPairsImpl(const std::uint8_t* samples, const MixRows& mixRows, std::int32_t width) {
    // A copy the stores below cannot alias, so its pointers stay in registers.
    const MixRows rows = mixRows;
    const hn::ScalableTag<std::uint32_t> du32;
    const hn::Repartition<std::int16_t, decltype(du32)> d16;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(du32));
    const auto mix = [&](std::int32_t x, hn::Vec<decltype(d16)> both) {
        const auto at = 2 * std::size_t(x);
        for (int phase = 0; phase < 2; ++phase)
            hn::StoreU(
                hn::Sub(hn::Mul(both, hn::LoadU(d16, rows.tables[phase] + at)), hn::LoadU(d16, rows.lifts[phase] + at)),
                d16, rows.out[phase] + at);
    };
#if HWY_TARGET == HWY_AVX3_DL
    // Whole vectors to the end: the samples from x on (none past the line)
    // spread by one byte permutation into (sample, right neighbour) pairs.
    alignas(64) static constexpr std::uint8_t Spread[64] = {
        0, 0, 1, 0, 1, 0, 2,  0, 2,  0, 3,  0, 3,  0, 4,  0, 4,  0, 5,  0, 5,  0, 6,  0, 6,  0, 7,  0, 7,  0, 8,  0,
        8, 0, 9, 0, 9, 0, 10, 0, 10, 0, 11, 0, 11, 0, 12, 0, 12, 0, 13, 0, 13, 0, 14, 0, 14, 0, 15, 0, 15, 0, 16, 0};
    const __m512i spread = _mm512_load_si512(Spread);
    const auto pairsFrom = [&](std::int32_t x, __mmask64 available) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(available, samples + x);
        return hn::Vec<decltype(d16)>{_mm512_maskz_permutexvar_epi8(0x5555555555555555ull, spread, bytes)};
    };
    const __mmask64 whole = _bzhi_u64(~0ull, unsigned(lanes + 1));
    std::int32_t x = 0;
    for (; x + lanes < width; x += lanes)
        mix(x, pairsFrom(x, whole));
    for (; x < width; x += lanes)
        mix(x, pairsFrom(x, _bzhi_u64(~0ull, unsigned(width - x))));
#else
    const hn::Rebind<std::uint8_t, decltype(du32)> du8;
    std::int32_t x = 0;
    for (; x + lanes < width; x += lanes) {
        const auto left = hn::PromoteTo(du32, hn::LoadU(du8, samples + x));
        const auto right = hn::PromoteTo(du32, hn::LoadU(du8, samples + x + 1));
        mix(x, hn::BitCast(d16, hn::Or(left, hn::ShiftLeft<16>(right))));
    }
    MixTail(samples, rows, x, width);
#endif
}

#endif

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(WeightRowImpl);
HWY_EXPORT(MixPairsImpl);

void WeightRow(const std::int16_t* pairs, std::int32_t* const out[RowWeightings], const CentreLift* lift,
               std::int32_t from, std::int32_t to) {
    HWY_DYNAMIC_DISPATCH(WeightRowImpl)(pairs, out, lift, from, to);
}

void MixPairs(const std::uint8_t* samples, const MixRows& rows, std::int32_t width) {
    HWY_DYNAMIC_DISPATCH(MixPairsImpl)(samples, rows, width);
}

} // namespace chromaloom
#endif
