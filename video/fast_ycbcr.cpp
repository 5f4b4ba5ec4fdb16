// BT.601 conversion of whole rows, compiled for every SIMD target the CPU may
// have and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_ycbcr.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "fast_ycbcr.h"

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One channel: an integer numerator (weights x 1000 x range, plus the offset
// and the half for rounding; 0 to 2^27) over a fixed divisor, rounded down
// exactly. A float quotient is within one of the truth, and the remainder
// says which way to correct it.
struct Channel {
    std::int32_t Red, Green, Blue, Bias, Divisor;
};
constexpr Channel Luma{65481, 128553, 24966, 16 * 255000 + 127500, 255000};
constexpr Channel BlueDifference{-66976, -131488, 198464, 128 * 451860 + 225930, 451860};
constexpr Channel RedDifference{157024, -131488, -25536, 128 * 357510 + 178755, 357510};

template <class D, class V = hn::Vec<D>>
V Quotient(D d, V r, V g, V b, const Channel& c) {
    const hn::Rebind<float, D> df;
    const V numerator = hn::Add(
        hn::Add(hn::Mul(r, hn::Set(d, c.Red)), hn::Mul(g, hn::Set(d, c.Green))),
        hn::Add(hn::Mul(b, hn::Set(d, c.Blue)), hn::Set(d, c.Bias)));
    V q = hn::ConvertTo(d, hn::Mul(hn::ConvertTo(df, numerator), hn::Set(df, 1.0f / float(c.Divisor))));
    const V divisor = hn::Set(d, c.Divisor);
    const V remainder = hn::Sub(numerator, hn::Mul(q, divisor));
    const V one = hn::Set(d, 1);
    q = hn::IfThenElse(hn::Lt(remainder, hn::Zero(d)), hn::Sub(q, one), q);
    return hn::IfThenElse(hn::Gt(remainder, hn::Set(d, c.Divisor - 1)), hn::Add(q, one), q);
}

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// One channel of sixteen pixels in double precision, exactly, with no
// correction: the numerator is an integer below 2^27, so it and half a unit
// more are exact, and (numerator + 0.5) / divisor lies at least 0.5 /
// divisor (above 1e-6) from any integer, far beyond what rounding the one
// multiplication by 1 / divisor can move it (below 1e-13): truncating gives
// the quotient rounded down.
struct Wide {
    __m512d Low, High; // pixels 0 to 7, 8 to 15
};

HWY_INLINE Wide Widened(__m512i v) {
    return {_mm512_cvtepi32_pd(_mm512_castsi512_si256(v)), _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(v, 1))};
}

HWY_INLINE __m128i ExactQuotients(const Wide& r, const Wide& g, const Wide& b, const Channel& c) {
    const __m512d red = _mm512_set1_pd(c.Red), green = _mm512_set1_pd(c.Green), blue = _mm512_set1_pd(c.Blue);
    const __m512d bias = _mm512_set1_pd(c.Bias + 0.5), inverse = _mm512_set1_pd(1.0 / c.Divisor);
    const auto quotients = [&](__m512d rr, __m512d gg, __m512d bb) {
        const __m512d numerator = _mm512_fmadd_pd(bb, blue, _mm512_fmadd_pd(gg, green, _mm512_fmadd_pd(rr, red, bias)));
        return _mm512_cvttpd_epi32(_mm512_mul_pd(numerator, inverse));
    };
    const __m512i q =
        _mm512_inserti64x4(_mm512_castsi256_si512(quotients(r.Low, g.Low, b.Low)), quotients(r.High, g.High, b.High), 1);
    return _mm512_cvtepi32_epi8(q);
}
#endif

// `bgr` holds `count` pixels, blue, green and red byte after byte.
void ConvertRowImpl(const std::uint8_t* bgr, std::int32_t count, std::uint8_t* y, std::uint8_t* cb,
                    std::uint8_t* cr) {
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> du8;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d32));
    std::int32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        hn::Vec<decltype(du8)> blue, green, red;
        hn::LoadInterleaved3(du8, bgr + 3 * x, blue, green, red);
        const auto r = hn::PromoteTo(d32, red), g = hn::PromoteTo(d32, green), b = hn::PromoteTo(d32, blue);
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
        const Wide rw = Widened(r.raw), gw = Widened(g.raw), bw = Widened(b.raw);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), ExactQuotients(rw, gw, bw, Luma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x), ExactQuotients(rw, gw, bw, BlueDifference));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x), ExactQuotients(rw, gw, bw, RedDifference));
#else
        hn::StoreU(hn::DemoteTo(du8, Quotient(d32, r, g, b, Luma)), du8, y + x);
        hn::StoreU(hn::DemoteTo(du8, Quotient(d32, r, g, b, BlueDifference)), du8, cb + x);
        hn::StoreU(hn::DemoteTo(du8, Quotient(d32, r, g, b, RedDifference)), du8, cr + x);
#endif
    }
    for (; x < count; ++x) {
        const YCbCr v = Bt601FromRgb(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
        y[x] = v.Y;
        cb[x] = v.Cb;
        cr[x] = v.Cr;
    }
}

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(ConvertRowImpl);

void FastConvertToYCbCr(const ColourImage& image, std::int32_t firstRow, std::int32_t firstColumn,
                        YCbCrPlanes& planes) {
    planes.Bytes.resize(3 * planes.PlaneSize());
    const auto columns = std::size_t(planes.Columns);
    for (std::int32_t row = 0; row < planes.Rows; ++row) {
        const std::uint8_t* bgr = image.Row(firstRow + row) + 3 * std::size_t(firstColumn);
        const std::size_t at = std::size_t(row) * columns;
        HWY_DYNAMIC_DISPATCH(ConvertRowImpl)(bgr, planes.Columns, planes.Plane(0) + at, planes.Plane(1) + at,
                                             planes.Plane(2) + at);
    }
}

} // namespace chromaloom
#endif
