// The chroma filter's horizontal taps as 16-bit multiply-adds, compiled for
// every SIMD target the CPU may have and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_chroma_filter.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "fast_chroma_filter.h"
#include "fast_lanes-inl.h"

#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One kernel row as weights of the folded sums, two distances packed into
// each 32-bit value: distances 2p (below) and 2p + 1 (above). The centre's
// sum is the sample twice, which is what its halved weight expects.
struct PackedKernelRow {
    std::int32_t packed[4];
    int count; // the packed values up to the last non-zero weight
};

constexpr PackedKernelRow PackKernelRow(const std::int32_t (&row)[9]) {
    PackedKernelRow k{};
    for (int p = 0; p < 4; ++p) {
        const std::int32_t near = row[2 * p], far = row[2 * p + 1];
        k.packed[p] = static_cast<std::int32_t>(static_cast<std::uint16_t>(near) |
                                                (static_cast<std::uint32_t>(static_cast<std::uint16_t>(far)) << 16));
        if (near != 0 || far != 0)
            k.count = p + 1;
    }
    return k;
}

constexpr PackedKernelRow Taps[KernelRows] = {
    PackKernelRow(RaisedCosineChroma[0]), PackKernelRow(RaisedCosineChroma[1]), PackKernelRow(RaisedCosineChroma[2]),
    PackKernelRow(RaisedCosineChroma[3]), PackKernelRow(RaisedCosineTrap[0]),   PackKernelRow(RaisedCosineTrap[2])};

// Distance 8 carries no weight in any kernel.
static_assert(RaisedCosineChroma[0][8] == 0 && RaisedCosineChroma[1][8] == 0 && RaisedCosineChroma[2][8] == 0 &&
              RaisedCosineChroma[3][8] == 0 && RaisedCosineTrap[0][8] == 0 && RaisedCosineTrap[2][8] == 0);

#if HWY_TARGET == HWY_SCALAR

// Where the tap output of a row starts at position x.
std::int32_t LiftAt(const CentreLift* lift, int kernelRow, std::int32_t x) {
    if (lift == nullptr)
        return 0;
    return kernelRow == Chroma0 ? lift->Chroma[x] : kernelRow == Trap0 ? lift->Trap[x] : 0;
}

// For CPUs without vectors: the same folded sums, one position at a time.
void FilterChromaTapsImpl(const std::int16_t* folding, std::int32_t* const out[KernelRows], const CentreLift* lift,
                          std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
        std::int32_t folded[8];
        for (int p = 0; p < 4; ++p) {
            const auto near = static_cast<std::size_t>(2 * (x - 2 * p - 1));
            const auto far = static_cast<std::size_t>(2 * (x + 2 * p));
            folded[2 * p] = static_cast<std::int16_t>(folding[near + 1] + folding[far]);
            folded[2 * p + 1] = static_cast<std::int16_t>(folding[near] + folding[far + 1]);
        }
        for (int w = 0; w < KernelRows; ++w) {
            const PackedKernelRow& k = Taps[w];
            std::int32_t sum = LiftAt(lift, w, x);
            for (int p = 0; p < k.count; ++p)
                sum += static_cast<std::int16_t>(k.packed[p] & 0xffff) * folded[2 * p] +
                       static_cast<std::int16_t>(static_cast<std::uint32_t>(k.packed[p]) >> 16) * folded[2 * p + 1];
            out[w][x] = sum;
        }
    }
}

#else

template <bool Lifted>
CHROMALOOM_DOT_PRODUCTS void FilterChromaTapsLanes(const std::int16_t* folding, std::int32_t* const out[KernelRows],
                                                   const CentreLift* lift, std::int32_t from, std::int32_t to) {
    const D32 d32;
    const D16 d16;
    const hn::Repartition<std::uint32_t, D32> du32;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d32));
    // Two vectors of positions at a time, for twice the independent sums;
    // each folded sum serves every kernel row that weights it, and every
    // kernel row weights the first.
    for (std::int32_t x = from; x < to; x += 2 * lanes) {
        V32 sum0[2][KernelRows], sum1[2][KernelRows];
        for (int p = 0; p < 4; ++p)
            for (int h = 0; h < 2; ++h) {
                const std::int32_t at = x + h * lanes;
                const auto near = hn::LoadU(du32, reinterpret_cast<const std::uint32_t*>(folding) + (at - 2 * p - 1));
                const auto folded =
                    hn::Add(hn::BitCast(d16, hn::RotateRight<16>(near)), hn::LoadU(d16, folding + 2 * (at + 2 * p)));
                for (int w = 0; w < KernelRows; ++w) {
                    if (p >= Taps[w].count)
                        continue;
                    const auto weights = hn::BitCast(d16, hn::Set(d32, Taps[w].packed[p]));
                    if (p > 0) {
                        sum0[h][w] = AddDotProducts(folded, weights, sum0[h][w], sum1[h][w]);
                    } else if (Lifted && (w == Chroma0 || w == Trap0)) {
                        sum1[h][w] = hn::Zero(d32);
                        const auto start = hn::LoadU(d32, (w == Chroma0 ? lift->Chroma : lift->Trap) + at);
                        sum0[h][w] = AddDotProducts(folded, weights, start, sum1[h][w]);
                    } else {
                        sum0[h][w] = FirstDotProducts(folded, weights, sum1[h][w]);
                    }
                }
            }
        for (int h = 0; h < 2; ++h)
            for (int w = 0; w < KernelRows; ++w)
                hn::StoreU(hn::RearrangeToOddPlusEven(sum0[h][w], sum1[h][w]), d32, out[w] + x + h * lanes);
    }
}

void FilterChromaTapsImpl(const std::int16_t* folding, std::int32_t* const out[KernelRows], const CentreLift* lift,
                          std::int32_t from, std::int32_t to) {
    if (lift != nullptr)
        FilterChromaTapsLanes<true>(folding, out, lift, from, to);
    else
        FilterChromaTapsLanes<false>(folding, out, lift, from, to);
}

#endif

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(FilterChromaTapsImpl);

void FilterChromaTaps(const std::int16_t* folding, std::int32_t* const out[KernelRows], const CentreLift* lift,
                      std::int32_t from, std::int32_t to) {
    HWY_DYNAMIC_DISPATCH(FilterChromaTapsImpl)(folding, out, lift, from, to);
}

} // namespace chromaloom
#endif
