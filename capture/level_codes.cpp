#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "level_codes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "highway_workarounds-inl.h"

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
    const std::size_t lanes = hn::Lanes(df);
    const auto half = hn::Set(df, offset + 0.5f), scale = hn::Set(df, gain);
    const auto zero = hn::Zero(df), top = hn::Set(df, 255.0f), beyond = hn::Set(df, 256.0f);
    std::int64_t clipped = 0;
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const auto r = hn::MulAdd(scale, hn::LoadU(df, samples + i), half);
        const auto inside = hn::And(hn::Ge(r, zero), hn::Lt(r, beyond));
        clipped += static_cast<std::int64_t>(lanes - hn::CountTrue(df, inside));
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
        // The maximum with zero gives zero for no number, as the selection
        // below does, and the codes, held to 0..255, go to bytes in one step.
        StoreLowBytes(TruncateFloats(hn::Min(hn::Max(r, zero), top)), codes + i);
#else
        const hn::RebindToSigned<decltype(df)> di;
        const hn::Rebind<std::uint8_t, decltype(df)> d8;
        const auto kept = hn::Min(hn::IfThenElseZero(hn::Gt(r, zero), r), top);
        hn::StoreU(hn::DemoteTo(d8, hn::ConvertTo(di, kept)), d8, codes + i);
#endif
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
