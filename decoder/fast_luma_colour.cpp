// The rest of a line after its rows are weighted, in one pass over its
// pixels: the rows' weightings combined into the filter's outputs, luma, the
// colour differences and the colour matrix, written as blue, green and red.
// Compiled for every SIMD target the CPU may have and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_luma_colour.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "fast_chroma_filter.h"
#include "fast_luma_colour.h"
#include "luma_colour.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if HWY_ONCE
namespace chromaloom {

PixelChroma CombinePixel(const LineSources& in, bool ntsc, std::int32_t x) {
    const auto even = [&](int p) { return in.Centre[p][x] - in.Above2[p][x] - in.Below2[p][x]; };
    const auto odd = [&](int p) { return in.Above1[p][x] - in.Below1[p][x] + in.Below3[p][x] - in.Above3[p][x]; };
    const auto trap = [&](int p) { return in.TrapCentre[p][x] - in.TrapAbove2[p][x] - in.TrapBelow2[p][x]; };
    const std::int32_t evenSin = even(0), evenCos = even(1), oddSin = odd(0), oddCos = odd(1);
    PixelChroma c;
    c.A = (evenSin + oddCos) / FastChromaSum;
    c.B = (evenCos - oddSin) / FastChromaSum;
    c.C = ntsc ? c.A : (evenSin - oddCos) / FastChromaSum;
    c.D = ntsc ? c.B : (evenCos + oddSin) / FastChromaSum;
    c.TrapSin = trap(0) / FastTrapSum;
    c.TrapCos = trap(1) / FastTrapSum;
    return c;
}

std::int32_t PixelLuma(const LineSources& in, const PixelChroma& chroma, std::int32_t blackLevel, std::int32_t x) {
    const auto at = std::size_t(x);
    return LumaOfSample(in.Samples[x], chroma.TrapSin, chroma.TrapCos, in.CarrierPairs[2 * at],
                        in.CarrierPairs[2 * at + 1], blackLevel);
}

} // namespace chromaloom
#endif

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr std::int32_t LumaShift = 13; // the luma divisor 128 x 128 / 2

#if HWY_TARGET == HWY_SCALAR

std::int32_t ColourGroupImpl() {
    return 1;
}

// For CPUs without vectors: the same arithmetic, one pixel at a time.
std::int32_t ColourSpanImpl(const LineSources& in, const LineScales& scales, const FastMatrix& matrix,
                            std::int32_t from, std::int32_t to, std::uint8_t* colourRow, std::int32_t* doubtful) {
    std::int32_t count = 0;
    for (std::int32_t x = from; x < to; ++x) {
        const PixelChroma c = CombinePixel(in, scales.Ntsc, x);
        const auto at = std::size_t(x);
        const std::int32_t luma = PixelLuma(in, c, scales.BlackLevel, x);
        const std::int32_t u = EstimateColourDifference(c.A * scales.BurstX + c.B * scales.BurstY, scales.U);
        const std::int32_t v = EstimateColourDifference(c.D * scales.BurstX - c.C * scales.BurstY, scales.V);
        const BgrEstimate e = EstimateBgr(luma, u, v, matrix, false);
        colourRow[3 * at] = static_cast<std::uint8_t>(e.Blue);
        colourRow[3 * at + 1] = static_cast<std::uint8_t>(e.Green);
        colourRow[3 * at + 2] = static_cast<std::uint8_t>(e.Red);
        if (e.Doubtful)
            doubtful[count++] = x;
    }
    return count;
}

void StandardColourSpanImpl(const LineSources& in, const LineScales& scales, const StandardMatrix& matrix,
                            std::int32_t from, std::int32_t to, std::uint8_t* colourRow) {
    for (std::int32_t x = from; x < to; ++x) {
        const PixelChroma c = CombinePixel(in, scales.Ntsc, x);
        const auto at = std::size_t(x);
        const std::int32_t luma = PixelLuma(in, c, scales.BlackLevel, x);
        const std::int32_t u = EstimateColourDifference(c.A * scales.BurstX + c.B * scales.BurstY, scales.U);
        const std::int32_t v = EstimateColourDifference(c.D * scales.BurstX - c.C * scales.BurstY, scales.V);
        const Bgr pixel = ConvertToStandardBgr(luma, u, v, matrix);
        colourRow[3 * at] = pixel.Blue;
        colourRow[3 * at + 1] = pixel.Green;
        colourRow[3 * at + 2] = pixel.Red;
    }
}

#else

using D32 = hn::ScalableTag<std::int32_t>;
using V32 = hn::Vec<D32>;

std::int32_t ColourGroupImpl() {
    return static_cast<std::int32_t>(hn::Lanes(D32()));
}

// Conversions toward zero of values known to lie far inside 32 bits: the
// library's own guard against overflow is left out where the instruction
// can be named.
#undef CHROMALOOM_TRUNCATE
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
#define CHROMALOOM_TRUNCATE(bits) _mm512_cvtt##bits
#elif HWY_TARGET == HWY_AVX2
#define CHROMALOOM_TRUNCATE(bits) _mm256_cvtt##bits
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
#define CHROMALOOM_TRUNCATE(bits) _mm_cvtt##bits
#endif

template <class DH, class VD>
hn::Vec<DH> TruncateDoubles(DH dh, VD v) {
#ifdef CHROMALOOM_TRUNCATE
    (void)dh;
    return hn::Vec<DH>{CHROMALOOM_TRUNCATE(pd_epi32)(v.raw)};
#else
    return hn::DemoteTo(dh, v);
#endif
}

template <class VF>
V32 TruncateFloats(VF v) {
#ifdef CHROMALOOM_TRUNCATE
    return V32{CHROMALOOM_TRUNCATE(ps_epi32)(v.raw)};
#else
    return hn::ConvertTo(D32(), v);
#endif
}

// Integers times a colour difference scale in double precision, truncated
// toward zero: colour differences.
V32 MulTruncate(V32 n, hn::Vec<hn::Repartition<double, D32>> factor) {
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
V32 ScaledFloor(V32 n) {
    constexpr ExactDivision Division = MakeExactDivision(Divisor);
    static_assert(Division.Shift >= 32 && Division.Shift < 48);
    const D32 d32;
    const auto multiplier = hn::Set(d32, static_cast<std::int32_t>(Division.Multiplier));
    const V32 even = hn::BitCast(d32, hn::MulEven(n, multiplier));
    const V32 odd = hn::BitCast(d32, hn::MulEven(hn::DupOdd(n), multiplier));
    return hn::OddEven(odd, hn::DupOdd(even));
}

// Two quotients by a fixed divisor, side by side in each 32-bit lane
// (first's below, second's above) for a multiply-add. The quotients stay
// within +-32640, so each 16-bit value before the step for a negative n
// holds its whole value, and is negative exactly where its n is: its own
// sign bit says where to add the one.
template <std::int32_t Divisor>
hn::Vec<hn::Repartition<std::int16_t, D32>> PairedQuotients(V32 first, V32 second) {
    constexpr int Fraction = MakeExactDivision(Divisor).Shift - 32;
    const hn::Repartition<std::int16_t, D32> d16;
    const auto floors = hn::OddEven(hn::BitCast(d16, hn::ShiftLeft<16 - Fraction>(ScaledFloor<Divisor>(second))),
                                    hn::BitCast(d16, hn::ShiftRight<Fraction>(ScaledFloor<Divisor>(first))));
    return hn::Sub(floors, hn::ShiftRight<15>(floors));
}

using DF = hn::Rebind<float, D32>;
using VF = hn::Vec<DF>;

// Writes count pixels, at most a vector's lanes, from their scaled channels
// (as EstimateBgr): blue where u is not zero, green where u or v is not,
// red where v is not; every other channel is grey. Returns whether any of
// the scaled channels written is Doubtful.
bool StorePixels(V32 blue, V32 green, V32 red, hn::Mask<D32> noU, hn::Mask<D32> noV, VF luma, const FastMatrix& matrix,
                 std::uint8_t* out, std::int32_t count) {
    const D32 d32;
    const auto noColour = hn::And(noU, noV);
#if HWY_TARGET == HWY_AVX3_DL
    // Grey scaled like the other channels: luma times the scaled gain rounded
    // toward zero never rises past an integer, so it truncates like the exact
    // product; bit 15 set keeps it from looking near one.
    const VF product{
        _mm512_mul_round_ps(luma.raw, _mm512_set1_ps(matrix.ScaledGain), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)};
    const V32 grey = hn::Or(TruncateFloats(hn::Min(product, hn::Set(DF(), ChannelHigh))), hn::Set(d32, 0x8000));
    const V32 b = hn::IfThenElse(noU, grey, blue), g = hn::IfThenElse(noColour, grey, green),
              r = hn::IfThenElse(noV, grey, red);
    // Sure where the channel has any of bits 1 to 15 set.
    const __m512i ends = _mm512_set1_epi32(0xfffe);
    const __mmask16 sure = _mm512_mask_test_epi32_mask(
        _mm512_mask_test_epi32_mask(_mm512_test_epi32_mask(b.raw, ends), g.raw, ends), r.raw, ends);
    // Byte 2 of each lane of blue, green and red in turn: green's beside
    // blue's, then red's after each pair.
    alignas(64) static constexpr std::uint8_t BlueGreen[64] = {
        2,  66, 0,   6,  70, 0,  10,  74, 0,  14,  78, 0,  18,  82, 0,  22,  86, 0,  26,  90, 0,  30,
        94, 0,  34,  98, 0,  38, 102, 0,  42, 106, 0,  46, 110, 0,  50, 114, 0,  54, 118, 0,  58, 122,
        0,  62, 126, 0,  0,  0,  0,   0,  0,  0,   0,  0,  0,   0,  0,  0,   0,  0,  0,   0};
    alignas(64) static constexpr std::uint8_t WithRed[64] = {
        0,   1,  66, 3,   4,  70, 6,  7,   74, 9,  10,  78, 12, 13,  82, 15, 16,  86, 18, 19,  90, 21,
        22,  94, 24, 25,  98, 27, 28, 102, 30, 31, 106, 33, 34, 110, 36, 37, 114, 39, 40, 118, 42, 43,
        122, 45, 46, 126, 0,  0,  0,  0,   0,  0,  0,   0,  0,  0,   0,  0,  0,   0,  0,  0};
    const __m512i pairs = _mm512_permutex2var_epi8(b.raw, _mm512_load_si512(BlueGreen), g.raw);
    const __m512i bytes = _mm512_permutex2var_epi8(pairs, _mm512_load_si512(WithRed), r.raw);
    _mm512_mask_storeu_epi8(out, _bzhi_u64(~0ull, unsigned(3 * count)), bytes);
    return sure != 0xffff;
#else
    const hn::Rebind<std::uint32_t, D32> du32;
    const hn::Rebind<std::uint8_t, D32> du8;
    const V32 byteMax = hn::Set(d32, 255);
    const V32 grey = hn::Min(hn::BitCast(d32, hn::ShiftRightSame(hn::Mul(hn::BitCast(du32, hn::ConvertTo(d32, luma)),
                                                                         hn::Set(du32, matrix.GreyMultiplier)),
                                                                 matrix.GreyShift)),
                             byteMax);
    const auto near = [&](V32 channel) { return hn::Eq(hn::And(channel, hn::Set(d32, 0xfffe)), hn::Zero(d32)); };
    const auto unsure =
        hn::Or(hn::Or(hn::AndNot(noV, near(red)), hn::AndNot(noColour, near(green))), hn::AndNot(noU, near(blue)));
    const auto channel = [&](hn::Mask<D32> isGrey, V32 scaled) {
        return hn::DemoteTo(du8, hn::IfThenElse(isGrey, grey, hn::ShiftRight<ChannelFractionBits>(scaled)));
    };
    const auto b8 = channel(noU, blue), g8 = channel(noColour, green), r8 = channel(noV, red);
    if (count == static_cast<std::int32_t>(hn::Lanes(du8))) {
        hn::StoreInterleaved3(b8, g8, r8, du8, out);
    } else {
        HWY_ALIGN std::uint8_t tail[3 * HWY_MAX_BYTES];
        hn::StoreInterleaved3(b8, g8, r8, du8, tail);
        std::memcpy(out, tail, 3 * std::size_t(count));
    }
    return !hn::AllFalse(d32, unsure);
#endif
}

// Writes count pixels, at most a vector's lanes, by the standard stage's
// fixed-point matrix (ConvertToStandardBgr): every sum stays below 2^30.
void StoreStandardPixels(V32 luma, V32 u, V32 v, const StandardMatrix& matrix, std::uint8_t* out, std::int32_t count) {
    const D32 d32;
    const hn::Rebind<std::uint8_t, D32> du8;
    const V32 y = hn::Add(hn::Mul(luma, hn::Set(d32, matrix.Luma)), hn::Set(d32, matrix.Offset));
    const auto channel = [&](std::int32_t fromU, std::int32_t fromV) {
        const V32 sum = hn::Add(hn::Add(y, hn::Mul(u, hn::Set(d32, fromU))), hn::Mul(v, hn::Set(d32, fromV)));
        return hn::DemoteTo(du8, hn::Min(hn::Max(hn::ShiftRight<StandardFractionBits>(sum), hn::Zero(d32)),
                                         hn::Set(d32, 255)));
    };
    const auto b8 = channel(matrix.BlueFromU, matrix.BlueFromV);
    const auto g8 = channel(matrix.GreenFromU, matrix.GreenFromV);
    const auto r8 = channel(matrix.RedFromU, matrix.RedFromV);
    if (count == static_cast<std::int32_t>(hn::Lanes(du8))) {
        hn::StoreInterleaved3(b8, g8, r8, du8, out);
    } else {
        HWY_ALIGN std::uint8_t tail[3 * HWY_MAX_BYTES];
        hn::StoreInterleaved3(b8, g8, r8, du8, tail);
        std::memcpy(out, tail, 3 * std::size_t(count));
    }
}

V32 MulAddPairs(hn::Vec<hn::Repartition<std::int16_t, D32>> a, hn::Vec<hn::Repartition<std::int16_t, D32>> b) {
    const D32 d32;
    V32 odd = hn::Zero(d32);
    const V32 even = hn::ReorderWidenMulAccumulate(d32, a, b, hn::Zero(d32), odd);
    return hn::RearrangeToOddPlusEven(even, odd);
}

// Matrix is FastMatrix for the exact stage, StandardMatrix for the standard.
template <bool Ntsc, class Matrix>
std::int32_t ColourSpanLanes(const LineSources& sources, const LineScales& scales, const Matrix& matrix,
                             std::int32_t from, std::int32_t to, std::uint8_t* colourRow, std::int32_t* doubtful) {
    constexpr bool Standard = std::is_same_v<Matrix, StandardMatrix>;
    const D32 d32;
    const hn::Repartition<std::int16_t, D32> d16;
    const hn::Repartition<double, D32> d64;
    const hn::Rebind<float, D32> df;
    const hn::Rebind<std::uint32_t, D32> du32;
    const hn::Rebind<std::uint8_t, D32> du8;
    const std::int32_t lanes = ColourGroupImpl();
    // A copy the byte stores below cannot alias, so its pointers stay in registers.
    const LineSources in = sources;

    const auto pair = [&](std::int32_t first, std::int32_t second) {
        return hn::BitCast(d16,
                           hn::Set(d32, static_cast<std::int32_t>((first & 0xffff) | (std::uint32_t(second) << 16))));
    };
    const auto burstU = pair(scales.BurstX, scales.BurstY);
    const auto burstV = pair(scales.BurstX, -scales.BurstY);
    const auto scaleU = hn::Set(d64, scales.U), scaleV = hn::Set(d64, scales.V);
    const auto floatScaleU = hn::Set(df, static_cast<float>(scales.U));
    const auto floatScaleV = hn::Set(df, static_cast<float>(scales.V));
    const auto colourBracket = hn::Set(df, ColourBracket);
    const auto bracket = [&](V32 projection, VF scale) {
        const VF estimate = hn::Mul(hn::ConvertTo(df, projection), scale);
        return std::pair{TruncateFloats(hn::Add(estimate, colourBracket)),
                         TruncateFloats(hn::Sub(estimate, colourBracket))};
    };
    const auto black = hn::Set(d32, scales.BlackLevel);
    const auto lumaRound = hn::Set(d32, (1 << LumaShift) - 1);
    const auto zero = hn::Zero(d32);
    const auto lumaMax = hn::Set(df, 255.0f);
    const auto channelLow = hn::Set(df, ChannelLow), channelHigh = hn::Set(df, ChannelHigh);
    const auto channelStep = hn::Set(df, ChannelStep);
    const auto scaledChannel = [&](hn::Vec<decltype(df)> v) {
        return TruncateFloats(hn::Min(hn::Max(v, channelLow), channelHigh));
    };
    FastMatrix exact{};
    if constexpr (!Standard)
        exact = matrix;
    const VF lumaHigh = hn::Set(df, exact.Luma.High), lumaLow = hn::Set(df, exact.Luma.Low);
    const VF redVHigh = hn::Set(df, exact.RedFromV.High), redVLow = hn::Set(df, exact.RedFromV.Low);
    const VF greenVHigh = hn::Set(df, exact.GreenFromV.High), greenVLow = hn::Set(df, exact.GreenFromV.Low);
    const VF greenUHigh = hn::Set(df, exact.GreenFromU.High), greenULow = hn::Set(df, exact.GreenFromU.Low);
    const VF blueUHigh = hn::Set(df, exact.BlueFromU.High), blueULow = hn::Set(df, exact.BlueFromU.Low);

    const auto load = [&](const std::int32_t* row, std::int32_t x) { return hn::LoadU(d32, row + x); };
    std::int32_t count = 0;
    // Groups side by side, each step for each group in turn: one group's
    // chain of dependent steps is long, and the other's fill its waits.
    const auto span = [&](std::int32_t first, auto groups) {
        constexpr int Groups = decltype(groups)::value;
        hn::Vec<decltype(d16)> ab[Groups], dc[Groups];
        V32 projectionU[Groups], projectionV[Groups], u[Groups], v[Groups];
        VF y[Groups];
        for (int h = 0; h < Groups; ++h) {
            const std::int32_t x = first + h * lanes;
            const auto even = [&](int p) {
                return hn::Sub(load(in.Centre[p], x), hn::Add(load(in.Above2[p], x), load(in.Below2[p], x)));
            };
            const auto odd = [&](int p) {
                return hn::Sub(hn::Add(load(in.Above1[p], x), load(in.Below3[p], x)),
                               hn::Add(load(in.Below1[p], x), load(in.Above3[p], x)));
            };
            const V32 evenSin = even(0), evenCos = even(1), oddSin = odd(0), oddCos = odd(1);
            // The filter's outputs in pairs: (A, B), (D, C), and the trap's.
            ab[h] = PairedQuotients<FastChromaSum>(hn::Add(evenSin, oddCos), hn::Sub(evenCos, oddSin));
            dc[h] = Ntsc ? hn::BitCast(d16, hn::RotateRight<16>(hn::BitCast(du32, ab[h])))
                         : PairedQuotients<FastChromaSum>(hn::Add(evenCos, oddSin), hn::Sub(evenSin, oddCos));
        }
        for (int h = 0; h < Groups; ++h) {
            const std::int32_t x = first + h * lanes;
            const auto trap = [&](int p) {
                return hn::Sub(load(in.TrapCentre[p], x),
                               hn::Add(load(in.TrapAbove2[p], x), load(in.TrapBelow2[p], x)));
            };
            // Luma: the trap chroma re-modulated, divided truncating toward zero.
            const V32 p =
                MulAddPairs(PairedQuotients<FastTrapSum>(trap(0), trap(1)), hn::LoadU(d16, in.CarrierPairs + 2 * x));
            const V32 q = hn::ShiftRight<LumaShift>(hn::IfThenElse(hn::Lt(p, zero), hn::Add(p, lumaRound), p));
            const V32 sample = hn::PromoteTo(d32, hn::LoadU(du8, in.Samples + x));
            y[h] = hn::Min(hn::Max(hn::ConvertTo(df, hn::Sub(hn::Sub(sample, q), black)), hn::Zero(df)), lumaMax);
            projectionU[h] = MulAddPairs(ab[h], burstU);
            projectionV[h] = MulAddPairs(dc[h], burstV);
        }
        // Colour differences: the projections on the burst are exact in 32
        // bits; bracketed in single precision (BracketColourDifference), in
        // double precision where a bracket straddles an integer.
        for (int h = 0; h < Groups; ++h) {
            const auto [aboveU, belowU] = bracket(projectionU[h], floatScaleU);
            const auto [aboveV, belowV] = bracket(projectionV[h], floatScaleV);
            u[h] = aboveU;
            v[h] = aboveV;
            if (!hn::AllTrue(d32, hn::And(hn::Eq(aboveU, belowU), hn::Eq(aboveV, belowV)))) {
                u[h] = MulTruncate(projectionU[h], scaleU);
                v[h] = MulTruncate(projectionV[h], scaleV);
            }
        }
        if constexpr (Standard) {
            for (int h = 0; h < Groups; ++h) {
                const std::int32_t x = first + h * lanes;
                StoreStandardPixels(hn::ConvertTo(d32, y[h]), u[h], v[h], matrix, colourRow + 3 * x,
                                    std::min(lanes, to - x));
            }
            return;
        }
        // The matrix, as EstimateBgr computes it: fused where the target
        // multiplies and adds in one step.
        for (int h = 0; h < Groups; ++h) {
            const std::int32_t x = first + h * lanes;
            const auto uf = hn::ConvertTo(df, u[h]), vf = hn::ConvertTo(df, v[h]);
            const auto highY = hn::Mul(y[h], lumaHigh), lowY = hn::MulAdd(y[h], lumaLow, channelStep);
            const auto red = scaledChannel(hn::Add(hn::MulAdd(vf, redVHigh, highY), hn::MulAdd(vf, redVLow, lowY)));
            const auto green =
                scaledChannel(hn::Add(hn::NegMulAdd(uf, greenUHigh, hn::NegMulAdd(vf, greenVHigh, highY)),
                                      hn::NegMulAdd(uf, greenULow, hn::NegMulAdd(vf, greenVLow, lowY))));
            const auto blue = scaledChannel(hn::Add(hn::MulAdd(uf, blueUHigh, highY), hn::MulAdd(uf, blueULow, lowY)));
            if (StorePixels(blue, green, red, hn::Eq(u[h], zero), hn::Eq(v[h], zero), y[h], exact, colourRow + 3 * x,
                            std::min(lanes, to - x)))
                doubtful[count++] = x;
        }
    };
    std::int32_t x = from;
    for (; x + lanes < to; x += 2 * lanes)
        span(x, std::integral_constant<int, 2>{});
    if (x < to)
        span(x, std::integral_constant<int, 1>{});
    return count;
}

std::int32_t ColourSpanImpl(const LineSources& in, const LineScales& scales, const FastMatrix& matrix,
                            std::int32_t from, std::int32_t to, std::uint8_t* colourRow, std::int32_t* doubtful) {
    return scales.Ntsc ? ColourSpanLanes<true>(in, scales, matrix, from, to, colourRow, doubtful)
                       : ColourSpanLanes<false>(in, scales, matrix, from, to, colourRow, doubtful);
}

void StandardColourSpanImpl(const LineSources& in, const LineScales& scales, const StandardMatrix& matrix,
                            std::int32_t from, std::int32_t to, std::uint8_t* colourRow) {
    if (scales.Ntsc)
        ColourSpanLanes<true>(in, scales, matrix, from, to, colourRow, nullptr);
    else
        ColourSpanLanes<false>(in, scales, matrix, from, to, colourRow, nullptr);
}

#endif

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(ColourSpanImpl);
HWY_EXPORT(ColourGroupImpl);
HWY_EXPORT(StandardColourSpanImpl);

void StandardColourSpan(const LineSources& in, const LineScales& scales, const StandardMatrix& matrix,
                        std::int32_t from, std::int32_t to, std::uint8_t* colourRow) {
    HWY_DYNAMIC_DISPATCH(StandardColourSpanImpl)(in, scales, matrix, from, to, colourRow);
}

std::int32_t ColourSpan(const LineSources& in, const LineScales& scales, const FastMatrix& matrix, std::int32_t from,
                        std::int32_t to, std::uint8_t* colourRow, std::int32_t* doubtful) {
    return HWY_DYNAMIC_DISPATCH(ColourSpanImpl)(in, scales, matrix, from, to, colourRow, doubtful);
}

std::int32_t ColourGroup() {
    return HWY_DYNAMIC_DISPATCH(ColourGroupImpl)();
}

} // namespace chromaloom
#endif
