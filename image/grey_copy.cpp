// The grey copy of a row, a vector of samples at a time: byte by byte it
// takes longer than reading the file it comes from.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "grey_copy.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "grey_copy.h"

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void GreyCopyRowImpl(const std::uint8_t* samples, std::uint8_t* pixels, std::int32_t count) {
    const hn::ScalableTag<std::uint8_t> d;
    const auto lanes = static_cast<std::int32_t>(hn::Lanes(d));
    std::int32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        const auto v = hn::LoadU(d, samples + x);
        hn::StoreInterleaved3(v, v, v, d, pixels + 3 * x);
    }
    for (; x < count; ++x)
        pixels[3 * x] = pixels[3 * x + 1] = pixels[3 * x + 2] = samples[x];
}

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(GreyCopyRowImpl);

void GreyCopyRow(const std::uint8_t* samples, std::uint8_t* pixels, std::int32_t count) {
    HWY_DYNAMIC_DISPATCH(GreyCopyRowImpl)(samples, pixels, count);
}

} // namespace chromaloom
#endif
