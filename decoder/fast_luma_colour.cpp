// The rest of a line after its rows are tapped, in one pass over its pixels:
// the rows' tap outputs combined into the filter's outputs, luma, the colour
// differences and the colour matrix, written as blue, green and red.
// Compiled for every SIMD target the CPU may have and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_luma_colour.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "fast_chroma_filter.h"
#include "fast_lanes-inl.h"
#include "fast_luma_colour.h"
#include "luma_colour.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#if HWY_ONCE
namespace chromaloom {

PixelChroma CombinePixel(const LineSources& in, bool ntsc, std::int32_t x) {
    const auto even = [&](int p) { return in.Centre[p][x] - in.Above2[p][x] - in.Below2[p][x]; };
    const auto odd = [&](int p) { return in.Above1[p][x] - in.Below1[p][x] + in.Below3[p][x] - in.Above3[p][x]; };
    const auto trap = [&](int p) { return in.TrapCentre[p][x] - in.TrapAbove2[p][x] - in.TrapBelow2[p][x]; };
    const std::int32_t evenSin = even(0), evenCos = even(1), oddSin = odd(0), oddCos = odd(1);
    PixelChroma c;
    c.A = (evenSin + oddCos) / FastChromaDivisor;
    c.B = (evenCos - oddSin) / FastChromaDivisor;
    c.C = ntsc ? c.A : (evenSin - oddCos) / FastChromaDivisor;
    c.D = ntsc ? c.B : (evenCos + oddSin) / FastChromaDivisor;
    c.TrapSin = trap(0) / FastTrapDivisor;
    c.TrapCos = trap(1) / FastTrapDivisor;
    return c;
}

std::int32_t PixelLuma(const LineSources& in, const PixelChroma& chroma, std::int32_t blackLevel, std::int32_t x,
                       ColourStage stage) {
    const auto at = std::size_t(x);
    const auto luma = stage == ColourStage::Standard ? StandardLumaOfSample : LumaOfSample;
    return luma(in.Samples[x], chroma.TrapSin, chroma.TrapCos, in.CarrierSinCos[2 * at], in.CarrierSinCos[2 * at + 1],
                blackLevel);
}

PixelLumaUv EstimatePixel(const LineSources& in, const LineScales& scales, std::int32_t x, ColourStage stage) {
    const PixelChroma c = CombinePixel(in, scales.Ntsc, x);
    return {PixelLuma(in, c, scales.BlackLevel, x, stage),
            EstimateColourDifference(c.A * scales.BurstX + c.B * scales.BurstY, scales.U),
            EstimateColourDifference(c.D * scales.BurstX - c.C * scales.BurstY, scales.V)};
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
std::int32_t WriteColourSpanImpl(const LineSources& in, const LineScales& scales, const FastMatrix& matrix,
                                 std::int32_t from, std::int32_t to, std::uint8_t* colourRow, std::int32_t* doubtful) {
    std::int32_t count = 0;
    for (std::int32_t x = from; x < to; ++x) {
        const PixelLumaUv p = EstimatePixel(in, scales, x, ColourStage::Exact);
        const auto at = std::size_t(x);
        const BgrEstimate e = EstimateBgr(p.Luma, p.U, p.V, matrix, false);
        colourRow[3 * at] = static_cast<std::uint8_t>(e.Blue);
        colourRow[3 * at + 1] = static_cast<std::uint8_t>(e.Green);
        colourRow[3 * at + 2] = static_cast<std::uint8_t>(e.Red);
        if (e.Doubtful)
            doubtful[count++] = x;
    }
    return count;
}

void WriteStandardColourSpanImpl(const LineSources& in, const LineScales& scales, const StandardMatrix& matrix,
                                 std::int32_t from, std::int32_t to, std::uint8_t* colourRow) {
    for (std::int32_t x = from; x < to; ++x) {
        const PixelLumaUv p = EstimatePixel(in, scales, x, ColourStage::Standard);
        const auto at = std::size_t(x);
        const Bgr pixel = ConvertToStandardBgr(p.Luma, p.U, p.V, matrix);
        colourRow[3 * at] = pixel.Blue;
        colourRow[3 * at + 1] = pixel.Green;
        colourRow[3 * at + 2] = pixel.Red;
    }
}

#else

std::int32_t ColourGroupImpl() {
    return static_cast<std::int32_t>(hn::Lanes(D32()));
}

using DF = hn::Rebind<float, D32>;
using VF = hn::Vec<DF>;
using D8 = hn::Rebind<std::uint8_t, D32>;
using V8 = hn::Vec<D8>;

// Stores count pixels, at most a vector's lanes, as blue, green and red bytes
// side by side: a whole vector straight into the row, a shorter one through a
// buffer, so that no byte past the last pixel is written.
HWY_INLINE void StoreBgrLanes(V8 blue, V8 green, V8 red, std::uint8_t* out, std::int32_t count) {
    const D8 du8;
    if (count == static_cast<std::int32_t>(hn::Lanes(du8))) {
        hn::StoreInterleaved3(blue, green, red, du8, out);
    } else {
        HWY_ALIGN std::uint8_t tail[3 * HWY_MAX_BYTES];
        hn::StoreInterleaved3(blue, green, red, du8, tail);
        std::memcpy(out, tail, 3 * std::size_t(count));
    }
}

// Writes count pixels, at most a vector's lanes, from their scaled channels
// (the end of EstimateBgr): blue where u is not zero, green where u or v is not,
// red where v is not; every other channel is grey. Returns the lanes (bit l
// for lane l) where a scaled channel written is Doubtful.
HWY_INLINE std::uint64_t StoreBgrEstimate(V32 blue, V32 green, V32 red, hn::Mask<D32> noU, hn::Mask<D32> noV, VF luma,
                                 const FastMatrix& matrix, std::uint8_t* out, std::int32_t count) {
    const D32 d32;
    const auto noColour = hn::And(noU, noV);
#if HWY_TARGET == HWY_AVX3_DL
    // Grey scaled like the other channels: luma times the scaled gain rounded
    // toward zero never rises past an integer, so it truncates like the exact
    // product; bit 15 set keeps it from looking near one.
    const VF product = MulTowardZero(luma, matrix.ScaledGain);
    const V32 grey = hn::Or(TruncateFloats(hn::Min(product, hn::Set(DF(), ChannelHigh))), hn::Set(d32, 0x8000));
    const V32 b = hn::IfThenElse(noU, grey, blue), g = hn::IfThenElse(noColour, grey, green),
              r = hn::IfThenElse(noV, grey, red);
    // Sure where the channel has any of bits 1 to 15 set.
    const std::uint64_t sure = LanesWithBitsInAll(b, g, r, 0xfffe);
    // Byte 2 of each lane: the channels' bytes.
    StoreInterleavedByte2(b, g, r, out, count);
    return static_cast<std::uint16_t>(~sure);
#else
    const hn::Rebind<std::uint32_t, D32> du32;
    const D8 du8;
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
    StoreBgrLanes(b8, g8, r8, out, count);
    std::uint8_t bits[8] = {};
    hn::StoreMaskBits(d32, unsure, bits);
    std::uint64_t lanes = 0;
    for (int i = 7; i >= 0; --i)
        lanes = lanes << 8 | bits[i];
    return lanes;
#endif
}

// Writes count pixels, at most a vector's lanes, by the standard stage's
// fixed-point matrix, as ConvertToStandardBgr: every sum stays below 2^30.
HWY_INLINE void ConvertToStandardBgrLanes(V32 luma, V32 u, V32 v, const StandardMatrix& matrix, std::uint8_t* out,
                                          std::int32_t count) {
    const D32 d32;
    const D8 du8;
    const V32 y = hn::Add(hn::Mul(luma, hn::Set(d32, matrix.Luma)), hn::Set(d32, matrix.Offset));
    // Twice each colour difference plus its sign: the middle of what it stands for.
    const auto twice = [&](V32 c) {
        return hn::Add(hn::Add(c, c), hn::Min(hn::Max(c, hn::Set(d32, -1)), hn::Set(d32, 1)));
    };
    const V32 twiceU = twice(u), twiceV = twice(v);
    const auto channel = [&](std::int32_t fromU, std::int32_t fromV) {
        const V32 sum = hn::Add(hn::Add(y, hn::Mul(twiceU, hn::Set(d32, fromU))), hn::Mul(twiceV, hn::Set(d32, fromV)));
        return hn::DemoteTo(
            du8, hn::Min(hn::Max(hn::ShiftRight<StandardFractionBits>(sum), hn::Zero(d32)), hn::Set(d32, 255)));
    };
    const auto b8 = channel(matrix.BlueFromU, matrix.BlueFromV);
    const auto g8 = channel(matrix.GreenFromU, matrix.GreenFromV);
    const auto r8 = channel(matrix.RedFromU, matrix.RedFromV);
    StoreBgrLanes(b8, g8, r8, out, count);
}

// What the colour pass keeps in registers for a whole span: the line's
// burst and black level, and the exact colour matrix (all zero for the
// standard stage, which takes its own).
struct SpanVectors {
    V16 BurstU, BurstV; // (BurstX, BurstY) and (BurstX, -BurstY), packed
    hn::Vec<hn::Repartition<double, D32>> ScaleU, ScaleV;
    VF FloatScaleU, FloatScaleV;
    V32 Black;
    VF LumaHigh, LumaLow, RedVHigh, RedVLow, GreenVHigh, GreenVLow, GreenUHigh, GreenULow, BlueUHigh, BlueULow;

    SpanVectors(const LineScales& scales, const FastMatrix& exact)
        : BurstU(PackedHalves(scales.BurstX, scales.BurstY)), BurstV(PackedHalves(scales.BurstX, -scales.BurstY)),
          ScaleU(hn::Set(hn::Repartition<double, D32>(), scales.U)),
          ScaleV(hn::Set(hn::Repartition<double, D32>(), scales.V)),
          FloatScaleU(hn::Set(DF(), static_cast<float>(scales.U))),
          FloatScaleV(hn::Set(DF(), static_cast<float>(scales.V))), Black(hn::Set(D32(), scales.BlackLevel)),
          LumaHigh(hn::Set(DF(), exact.Luma.High)), LumaLow(hn::Set(DF(), exact.Luma.Low)),
          RedVHigh(hn::Set(DF(), exact.RedFromV.High)), RedVLow(hn::Set(DF(), exact.RedFromV.Low)),
          GreenVHigh(hn::Set(DF(), exact.GreenFromV.High)), GreenVLow(hn::Set(DF(), exact.GreenFromV.Low)),
          GreenUHigh(hn::Set(DF(), exact.GreenFromU.High)), GreenULow(hn::Set(DF(), exact.GreenFromU.Low)),
          BlueUHigh(hn::Set(DF(), exact.BlueFromU.High)), BlueULow(hn::Set(DF(), exact.BlueFromU.Low)) {}
};

HWY_INLINE V32 LoadTaps(const std::int32_t* row, std::int32_t x) {
    return hn::LoadU(D32(), row + x);
}

// CombinePixel's chroma outputs for the positions from x, packed two to a lane
// for the projections on the burst: (A, B) and (D, C).
template <bool Ntsc>
HWY_INLINE void CombinePixelLanes(const LineSources& in, std::int32_t x, V16& ab, V16& dc) {
    const auto even = [&](int p) {
        return hn::Sub(LoadTaps(in.Centre[p], x), hn::Add(LoadTaps(in.Above2[p], x), LoadTaps(in.Below2[p], x)));
    };
    const auto odd = [&](int p) {
        return hn::Sub(hn::Add(LoadTaps(in.Above1[p], x), LoadTaps(in.Below3[p], x)),
                       hn::Add(LoadTaps(in.Below1[p], x), LoadTaps(in.Above3[p], x)));
    };
    const V32 evenSin = even(0), evenCos = even(1), oddSin = odd(0), oddCos = odd(1);
    ab = PackedQuotients<FastChromaDivisor>(hn::Add(evenSin, oddCos), hn::Sub(evenCos, oddSin));
    dc = Ntsc ? hn::BitCast(D16(), hn::RotateRight<16>(hn::BitCast(hn::Rebind<std::uint32_t, D32>(), ab)))
              : PackedQuotients<FastChromaDivisor>(hn::Add(evenCos, oddSin), hn::Sub(evenSin, oddCos));
}

// PixelLuma for the positions from x: the trap outputs re-modulated, divided
// truncating toward zero (Rounded: to the nearest, as the standard stage
// has it), taken from the samples with the black level and clamped to 0 to
// 255, as floats for the matrix.
template <bool Rounded>
HWY_INLINE VF PixelLumaLanes(const LineSources& in, std::int32_t x, V32 black) {
    const D32 d32;
    const DF df;
    const auto trap = [&](int p) {
        return hn::Sub(LoadTaps(in.TrapCentre[p], x),
                       hn::Add(LoadTaps(in.TrapAbove2[p], x), LoadTaps(in.TrapBelow2[p], x)));
    };
    const V32 p =
        PackedDot(PackedQuotients<FastTrapDivisor>(trap(0), trap(1)), hn::LoadU(D16(), in.CarrierSinCos + 2 * x));
    const V32 q = hn::ShiftRight<LumaShift>(
        Rounded ? hn::Add(p, hn::Set(d32, 1 << (LumaShift - 1)))
                : hn::IfThenElse(hn::Lt(p, hn::Zero(d32)), hn::Add(p, hn::Set(d32, (1 << LumaShift) - 1)), p));
    const V32 sample = hn::PromoteTo(d32, hn::LoadU(hn::Rebind<std::uint8_t, D32>(), in.Samples + x));
    return hn::Min(hn::Max(hn::ConvertTo(df, hn::Sub(hn::Sub(sample, q), black)), hn::Zero(df)), hn::Set(df, 255.0f));
}

// EstimateColourDifference of both projections: bracketed in single
// precision (BracketColourDifference), in double precision where a bracket
// straddles an integer. The projections on the burst are exact in 32 bits.
HWY_INLINE void EstimateColourDifferenceLanes(V32 projectionU, V32 projectionV, const SpanVectors& line, V32& u,
                                              V32& v) {
    const DF df;
    const auto bracket = [&](V32 projection, VF scale) {
        const VF estimate = hn::Mul(hn::ConvertTo(df, projection), scale);
        return std::pair{TruncateFloats(hn::Add(estimate, hn::Set(df, ColourBracket))),
                         TruncateFloats(hn::Sub(estimate, hn::Set(df, ColourBracket)))};
    };
    const auto [aboveU, belowU] = bracket(projectionU, line.FloatScaleU);
    const auto [aboveV, belowV] = bracket(projectionV, line.FloatScaleV);
    u = aboveU;
    v = aboveV;
    if (!hn::AllTrue(D32(), hn::And(hn::Eq(aboveU, belowU), hn::Eq(aboveV, belowV)))) {
        u = MulTruncate(projectionU, line.ScaleU);
        v = MulTruncate(projectionV, line.ScaleV);
    }
}

// EstimateBgr's scaled channels, fused where the target multiplies and adds
// in one step.
HWY_INLINE void EstimateBgrLanes(VF y, V32 u, V32 v, const SpanVectors& line, V32& blue, V32& green, V32& red) {
    const DF df;
    const auto scaledChannel = [&](VF c) {
        return TruncateFloats(hn::Min(hn::Max(c, hn::Set(df, ChannelLow)), hn::Set(df, ChannelHigh)));
    };
    const auto uf = hn::ConvertTo(df, u), vf = hn::ConvertTo(df, v);
    const auto highY = hn::Mul(y, line.LumaHigh), lowY = hn::MulAdd(y, line.LumaLow, hn::Set(df, ChannelStep));
    red = scaledChannel(hn::Add(hn::MulAdd(vf, line.RedVHigh, highY), hn::MulAdd(vf, line.RedVLow, lowY)));
    green = scaledChannel(hn::Add(hn::NegMulAdd(uf, line.GreenUHigh, hn::NegMulAdd(vf, line.GreenVHigh, highY)),
                                  hn::NegMulAdd(uf, line.GreenULow, hn::NegMulAdd(vf, line.GreenVLow, lowY))));
    blue = scaledChannel(hn::Add(hn::MulAdd(uf, line.BlueUHigh, highY), hn::MulAdd(uf, line.BlueULow, lowY)));
}

// Matrix is FastMatrix for the exact stage, StandardMatrix for the standard.
// Groups of pixels side by side, each step for each group in turn: one
// group's chain of dependent steps is long, and the other's fill its waits.
template <bool Ntsc, int Groups, class Matrix>
HWY_INLINE std::int32_t ColourGroups(const LineSources& in, const SpanVectors& line, const Matrix& matrix,
                                     std::int32_t first, std::int32_t to, std::uint8_t* colourRow,
                                     std::int32_t* doubtful) {
    const std::int32_t lanes = ColourGroupImpl();
    V16 ab[Groups], dc[Groups];
    V32 projectionU[Groups], projectionV[Groups], u[Groups], v[Groups];
    VF y[Groups];
    for (int h = 0; h < Groups; ++h)
        CombinePixelLanes<Ntsc>(in, first + h * lanes, ab[h], dc[h]);
    for (int h = 0; h < Groups; ++h) {
        y[h] = PixelLumaLanes<std::is_same_v<Matrix, StandardMatrix>>(in, first + h * lanes, line.Black);
        projectionU[h] = PackedDot(ab[h], line.BurstU);
        projectionV[h] = PackedDot(dc[h], line.BurstV);
    }
    for (int h = 0; h < Groups; ++h)
        EstimateColourDifferenceLanes(projectionU[h], projectionV[h], line, u[h], v[h]);
    std::int32_t count = 0;
    for (int h = 0; h < Groups; ++h) {
        const std::int32_t x = first + h * lanes;
        if constexpr (std::is_same_v<Matrix, StandardMatrix>) {
            ConvertToStandardBgrLanes(hn::ConvertTo(D32(), y[h]), u[h], v[h], matrix, colourRow + 3 * x,
                                      std::min(lanes, to - x));
        } else {
            V32 blue, green, red;
            EstimateBgrLanes(y[h], u[h], v[h], line, blue, green, red);
            // Lanes past `to` were not written.
            for (std::uint64_t unsure = StoreBgrEstimate(blue, green, red, hn::Eq(u[h], hn::Zero(D32())),
                                                         hn::Eq(v[h], hn::Zero(D32())), y[h], matrix,
                                                         colourRow + 3 * x, std::min(lanes, to - x));
                 unsure != 0; unsure &= unsure - 1)
                if (const std::int32_t at = x + std::countr_zero(unsure); at < to)
                    doubtful[count++] = at;
        }
    }
    return count;
}

template <bool Ntsc, class Matrix>
std::int32_t ColourSpanLanes(const LineSources& sources, const LineScales& scales, const Matrix& matrix,
                             std::int32_t from, std::int32_t to, std::uint8_t* colourRow, std::int32_t* doubtful) {
    FastMatrix exact{};
    if constexpr (std::is_same_v<Matrix, FastMatrix>)
        exact = matrix;
    const SpanVectors line(scales, exact);
    // A copy the byte stores cannot alias, so its pointers stay in registers.
    const LineSources in = sources;
    const std::int32_t lanes = ColourGroupImpl();
    std::int32_t count = 0;
    std::int32_t x = from;
    for (; x + lanes < to; x += 2 * lanes)
        count += ColourGroups<Ntsc, 2>(in, line, matrix, x, to, colourRow, doubtful + count);
    if (x < to)
        count += ColourGroups<Ntsc, 1>(in, line, matrix, x, to, colourRow, doubtful + count);
    return count;
}

std::int32_t WriteColourSpanImpl(const LineSources& in, const LineScales& scales, const FastMatrix& matrix,
                                 std::int32_t from, std::int32_t to, std::uint8_t* colourRow, std::int32_t* doubtful) {
    return scales.Ntsc ? ColourSpanLanes<true>(in, scales, matrix, from, to, colourRow, doubtful)
                       : ColourSpanLanes<false>(in, scales, matrix, from, to, colourRow, doubtful);
}

void WriteStandardColourSpanImpl(const LineSources& in, const LineScales& scales, const StandardMatrix& matrix,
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

HWY_EXPORT(WriteColourSpanImpl);
HWY_EXPORT(ColourGroupImpl);
HWY_EXPORT(WriteStandardColourSpanImpl);

void WriteStandardColourSpan(const LineSources& in, const LineScales& scales, const StandardMatrix& matrix,
                             std::int32_t from, std::int32_t to, std::uint8_t* colourRow) {
    HWY_DYNAMIC_DISPATCH(WriteStandardColourSpanImpl)(in, scales, matrix, from, to, colourRow);
}

std::int32_t WriteColourSpan(const LineSources& in, const LineScales& scales, const FastMatrix& matrix,
                             std::int32_t from, std::int32_t to, std::uint8_t* colourRow, std::int32_t* doubtful) {
    return HWY_DYNAMIC_DISPATCH(WriteColourSpanImpl)(in, scales, matrix, from, to, colourRow, doubtful);
}

std::int32_t ColourGroup() {
    return HWY_DYNAMIC_DISPATCH(ColourGroupImpl)();
}

} // namespace chromaloom
#endif
