// Per-target helpers of the fast path's vector code: the packed dot products
// and exact divisions of the colour pass, over the operations of
// highway_workarounds-inl.h. Included once per target after
// <hwy/foreach_target.h> and <hwy/highway.h>, as Highway's own -inl.h files
// are; none of it exists for the scalar target, whose code is written out
// one position at a time.
#if defined(CHROMALOOM_FAST_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef CHROMALOOM_FAST_LANES_INL_H_
#undef CHROMALOOM_FAST_LANES_INL_H_
#else
#define CHROMALOOM_FAST_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include "fast_colour.h"
#include "highway_workarounds-inl.h"

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

using D32 = hn::ScalableTag<std::int32_t>;
using V32 = hn::Vec<D32>;
using D16 = hn::Repartition<std::int16_t, D32>;
using V16 = hn::Vec<D16>;

// Per 32-bit lane, the dot product of its two 16-bit halves in a and in b.
HWY_INLINE V32 PackedDot(V16 a, V16 b) {
    const D32 d32;
    V32 odd = hn::Zero(d32);
    const V32 even = hn::ReorderWidenMulAccumulate(d32, a, b, hn::Zero(d32), odd);
    return hn::RearrangeToOddPlusEven(even, odd);
}

// Two 16-bit values packed into each 32-bit lane, first below, second above.
HWY_INLINE V16 PackedHalves(std::int32_t first, std::int32_t second) {
    return hn::BitCast(D16(),
                       hn::Set(D32(), static_cast<std::int32_t>((first & 0xffff) | (std::uint32_t(second) << 16))));
}

// Integers times a colour difference scale in double precision, truncated
// toward zero: colour differences.
HWY_INLINE V32 MulTruncate(V32 n, hn::Vec<hn::Repartition<double, D32>> factor) {
    const D32 d32;
    const hn::Repartition<double, D32> d64;
    const hn::Half<D32> dh;
    const auto low = TruncateDoubles(dh, hn::Mul(hn::PromoteTo(d64, hn::LowerHalf(dh, n)), factor));
    const auto high = TruncateDoubles(dh, hn::Mul(hn::PromoteTo(d64, hn::UpperHalf(dh, n)), factor));
    return hn::Combine(d32, high, low);
}

// The quotient by a fixed divisor, as DivideExactly, times 2^(Shift - 32)
// and before its step for a negative n: the upper halves of the 64-bit
// products of the even and odd lanes, each moved into its own lane. The
// quotient is what lies above bit Shift - 32.
template <std::int32_t Divisor>
HWY_INLINE V32 ScaledFloor(V32 n) {
    constexpr ExactDivision Division = MakeExactDivision(Divisor);
    static_assert(Division.Shift >= 32 && Division.Shift < 48);
    const D32 d32;
    const auto multiplier = hn::Set(d32, static_cast<std::int32_t>(Division.Multiplier));
    const V32 even = hn::BitCast(d32, hn::MulEven(n, multiplier));
    const V32 odd = hn::BitCast(d32, hn::MulEven(hn::DupOdd(n), multiplier));
    return hn::OddEven(odd, hn::DupOdd(even));
}

// Two quotients by a fixed divisor packed into each 32-bit lane (first's
// below, second's above) for PackedDot. The quotients stay within +-32640,
// so each 16-bit value before the step for a negative n holds its whole
// value, and is negative exactly where its n is: its own sign bit says where
// to add the one.
template <std::int32_t Divisor>
HWY_INLINE V16 PackedQuotients(V32 first, V32 second) {
    constexpr int Fraction = MakeExactDivision(Divisor).Shift - 32;
    const D16 d16;
    const auto floors = hn::OddEven(hn::BitCast(d16, hn::ShiftLeft<16 - Fraction>(ScaledFloor<Divisor>(second))),
                                    hn::BitCast(d16, hn::ShiftRight<Fraction>(ScaledFloor<Divisor>(first))));
    return hn::Sub(floors, hn::ShiftRight<15>(floors));
}

#endif

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#endif
