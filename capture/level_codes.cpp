#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "level_codes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "level_codes.h"

#include <bit>

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Rounded half up by truncating code + 0.5 once it is held to 0..255.5; what
// lies outside after rounding, or is no number, is clipped.
std::int64_t LevelCodesImpl(const float* samples, std::size_t count, float offset, float gain, std::uint8_t* codes) {
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<std::uint8_t, decltype(df)> d8;
    const std::size_t lanes = hn::Lanes(df);
    const auto half = hn::Set(df, offset + 0.5f), scale = hn::Set(df, gain);
    const auto zero = hn::Zero(df), top = hn::Set(df, 255.0f), beyond = hn::Set(df, 256.0f);
    std::int64_t clipped = 0;
    std::size_t i = 0;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // The same with AVX-512's own instructions: the maximum with zero gives
    // zero for no number, as the selection below does, and the codes, held
    // to 0..255, are narrowed to bytes in one step.
    const __m512 half512 = _mm512_set1_ps(offset + 0.5f), scale512 = _mm512_set1_ps(gain);
    const __m512 zero512 = _mm512_setzero_ps(), top512 = _mm512_set1_ps(255.0f), beyond512 = _mm512_set1_ps(256.0f);
    for (; i + 16 <= count; i += 16) {
        const __m512 r = _mm512_fmadd_ps(scale512, _mm512_loadu_ps(samples + i), half512);
        const __mmask16 inside =
            _mm512_cmp_ps_mask(r, zero512, _CMP_GE_OQ) & _mm512_cmp_ps_mask(r, beyond512, _CMP_LT_OQ);
        clipped += 16 - std::popcount(static_cast<unsigned>(inside));
        const __m512 kept = _mm512_min_ps(_mm512_max_ps(r, zero512), top512);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i), _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(kept)));
    }
#endif
    for (; i + lanes <= count; i += lanes) {
        const auto r = hn::MulAdd(scale, hn::LoadU(df, samples + i), half);
        const auto inside = hn::And(hn::Ge(r, zero), hn::Lt(r, beyond));
        clipped += static_cast<std::int64_t>(lanes - hn::CountTrue(df, inside));
        const auto kept = hn::Min(hn::IfThenElseZero(hn::Gt(r, zero), r), top);
        hn::StoreU(hn::DemoteTo(d8, hn::ConvertTo(di, kept)), d8, codes + i);
    }
    for (; i < count; ++i) {
        const float r = offset + 0.5f + gain * samples[i];
        clipped += !((r >= 0.0f) & (r < 256.0f));
        const float low = 0.0f < r ? r : 0.0f;
        codes[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(low < 255.0f ? low : 255.0f));
    }
    return clipped;
}

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(LevelCodesImpl);

std::int64_t LevelCodes(const float* samples, std::size_t count, float offset, float gain, std::uint8_t* codes) {
    return HWY_DYNAMIC_DISPATCH(LevelCodesImpl)(samples, count, offset, gain, codes);
}

} // namespace chromaloom
#endif
