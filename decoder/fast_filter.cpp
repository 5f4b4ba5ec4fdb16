// The chroma filter's taps as 16-bit multiply-adds, compiled for every SIMD
// target the CPU may have and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_filter.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "fast_filter.h"

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Weights of one kernel row by tap offset -8 to +8, two taps to a pair.
struct PairedKernel {
    std::int32_t pairs[9]; // taps (-8 + 2p, -7 + 2p) packed as two 16-bit weights
    int first, last;       // pairs with any non-zero weight
};

constexpr PairedKernel Pair(const std::int32_t (&row)[9], int sign) {
    PairedKernel k{};
    auto tap = [&](int j) { return j >= -8 && j <= 8 ? sign * row[j < 0 ? -j : j] * (j == 0 ? 2 : 1) : 0; };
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

constexpr PairedKernel Centre = Pair(FastChromaKernel[0], 1), Near1 = Pair(FastChromaKernel[1], 1),
                       Outer2 = Pair(FastChromaKernel[2], -1), Far3 = Pair(FastChromaKernel[3], 1);
constexpr PairedKernel TrapCentre = Pair(FastTrapKernel[0], 1), TrapOuter2 = Pair(FastTrapKernel[2], -1);

#if HWY_TARGET == HWY_SCALAR

// The fallback for CPUs without vectors: the same pairs, one position at a time.
std::int32_t PairSum(const PairedKernel& k, const std::int16_t* pairs, std::int32_t x) {
    std::int32_t sum = 0;
    for (int p = k.first; p <= k.last; ++p) {
        const auto at = static_cast<std::size_t>(2 * (x - 8 + 2 * p));
        sum += static_cast<std::int16_t>(k.pairs[p] & 0xffff) * pairs[at] +
               static_cast<std::int16_t>(static_cast<std::uint32_t>(k.pairs[p]) >> 16) * pairs[at + 1];
    }
    return sum;
}

void SumFilterPairsImpl(const PhasePairs& s, const PhasePairs& c, const FilterSums& out, std::int32_t from,
                        std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
        const std::int32_t evenSin =
            PairSum(Centre, s.Centre, x) + PairSum(Outer2, s.Above2, x) + PairSum(Outer2, s.Below2, x);
        const std::int32_t oddSin = PairSum(Near1, c.Odd1, x) + PairSum(Far3, c.Odd3, x);
        const std::int32_t evenCos =
            PairSum(Centre, c.Centre, x) + PairSum(Outer2, c.Above2, x) + PairSum(Outer2, c.Below2, x);
        const std::int32_t oddCos = PairSum(Near1, s.Odd1, x) + PairSum(Far3, s.Odd3, x);
        out.A[x] = evenSin + oddSin;
        out.C[x] = evenSin - oddSin;
        out.B[x] = evenCos + oddCos;
        out.D[x] = evenCos - oddCos;
        out.TrapSin[x] = PairSum(TrapCentre, s.Centre, x) + PairSum(TrapOuter2, s.Above2, x) +
                         PairSum(TrapOuter2, s.Below2, x);
        out.TrapCos[x] = PairSum(TrapCentre, c.Centre, x) + PairSum(TrapOuter2, c.Above2, x) +
                         PairSum(TrapOuter2, c.Below2, x);
    }
}

#else

template <class D32, class V>
HWY_INLINE void Accumulate(D32 d32, const PairedKernel& k, const std::int16_t* pairs, std::int32_t x, V& sum0,
                           V& sum1) {
    const hn::Repartition<std::int16_t, D32> d16;
    for (int p = k.first; p <= k.last; ++p) {
        const auto weights = hn::BitCast(d16, hn::Set(d32, k.pairs[p]));
        const auto samples = hn::LoadU(d16, pairs + 2 * (x - 8 + 2 * p));
        sum0 = hn::ReorderWidenMulAccumulate(d32, samples, weights, sum0, sum1);
    }
}

void SumFilterPairsImpl(const PhasePairs& s, const PhasePairs& c, const FilterSums& out, std::int32_t from,
                        std::int32_t to) {
    const hn::ScalableTag<std::int32_t> d32;
    using V = hn::Vec<decltype(d32)>;
    const std::int32_t lanes = static_cast<std::int32_t>(hn::Lanes(d32));
    for (std::int32_t x = from; x < to; x += lanes) {
        V evenSin0 = hn::Zero(d32), evenSin1 = hn::Zero(d32), oddSin0 = hn::Zero(d32), oddSin1 = hn::Zero(d32);
        V evenCos0 = hn::Zero(d32), evenCos1 = hn::Zero(d32), oddCos0 = hn::Zero(d32), oddCos1 = hn::Zero(d32);
        V trapSin0 = hn::Zero(d32), trapSin1 = hn::Zero(d32), trapCos0 = hn::Zero(d32), trapCos1 = hn::Zero(d32);
        Accumulate(d32, Centre, s.Centre, x, evenSin0, evenSin1);
        Accumulate(d32, Outer2, s.Above2, x, evenSin0, evenSin1);
        Accumulate(d32, Outer2, s.Below2, x, evenSin0, evenSin1);
        Accumulate(d32, Near1, c.Odd1, x, oddSin0, oddSin1);
        Accumulate(d32, Far3, c.Odd3, x, oddSin0, oddSin1);
        Accumulate(d32, Centre, c.Centre, x, evenCos0, evenCos1);
        Accumulate(d32, Outer2, c.Above2, x, evenCos0, evenCos1);
        Accumulate(d32, Outer2, c.Below2, x, evenCos0, evenCos1);
        Accumulate(d32, Near1, s.Odd1, x, oddCos0, oddCos1);
        Accumulate(d32, Far3, s.Odd3, x, oddCos0, oddCos1);
        Accumulate(d32, TrapCentre, s.Centre, x, trapSin0, trapSin1);
        Accumulate(d32, TrapOuter2, s.Above2, x, trapSin0, trapSin1);
        Accumulate(d32, TrapOuter2, s.Below2, x, trapSin0, trapSin1);
        Accumulate(d32, TrapCentre, c.Centre, x, trapCos0, trapCos1);
        Accumulate(d32, TrapOuter2, c.Above2, x, trapCos0, trapCos1);
        Accumulate(d32, TrapOuter2, c.Below2, x, trapCos0, trapCos1);
        const V evenSin = hn::RearrangeToOddPlusEven(evenSin0, evenSin1);
        const V oddSin = hn::RearrangeToOddPlusEven(oddSin0, oddSin1);
        const V evenCos = hn::RearrangeToOddPlusEven(evenCos0, evenCos1);
        const V oddCos = hn::RearrangeToOddPlusEven(oddCos0, oddCos1);
        hn::StoreU(hn::Add(evenSin, oddSin), d32, out.A + x);
        hn::StoreU(hn::Sub(evenSin, oddSin), d32, out.C + x);
        hn::StoreU(hn::Add(evenCos, oddCos), d32, out.B + x);
        hn::StoreU(hn::Sub(evenCos, oddCos), d32, out.D + x);
        hn::StoreU(hn::RearrangeToOddPlusEven(trapSin0, trapSin1), d32, out.TrapSin + x);
        hn::StoreU(hn::RearrangeToOddPlusEven(trapCos0, trapCos1), d32, out.TrapCos + x);
    }
}

#endif

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(SumFilterPairsImpl);

void SumFilterPairs(const PhasePairs& sine, const PhasePairs& cosine, const FilterSums& out, std::int32_t from,
                    std::int32_t to) {
    HWY_DYNAMIC_DISPATCH(SumFilterPairsImpl)(sine, cosine, out, from, to);
}

} // namespace chromaloom
#endif
