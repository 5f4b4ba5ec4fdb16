/*
 * Converts 8- and 16-bit stored integers to floats of the same value, using the widest vectors the
 * running CPU supports. Highway's foreach_target.h includes this file again for each target,
 * compiling the Impl functions into a separate namespace each time. The public functions at the
 * end are compiled once and choose among them at run time.
 */
#undef HWY_TARGET_INCLUDE
// Must name this very file, as foreach_target.h includes whatever is given here.
#define HWY_TARGET_INCLUDE "widen_samples.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "widen_samples.h"

#include <cstdint>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A vector of floats at a time from as many stored samples, then one at a time.
template <class Stored>
void Widen(const unsigned char* bytes, std::size_t count, float* out) {
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    // Has as many lanes as df but narrower ones, so one load fills exactly one float vector.
    const hn::Rebind<Stored, decltype(df)> ds;
    const std::size_t lanes = hn::Lanes(df);
    const auto* stored = reinterpret_cast<const Stored*>(bytes);
    std::size_t i = 0;
    // With 8 lanes and a count of 20, two rounds convert 16 samples and the loop below the last 4,
    // so nothing past the count is touched.
    for (; i + lanes <= count; i += lanes)
        hn::StoreU(hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(ds, stored + i))), df, out + i);
    for (; i < count; ++i) {
        Stored value;
        // Copied bytewise because the input need not be aligned for Stored.
        std::memcpy(&value, bytes + i * sizeof(Stored), sizeof(Stored));
        out[i] = float(value);
    }
}

void WidenU8Impl(const unsigned char* bytes, std::size_t count, float* out) { Widen<std::uint8_t>(bytes, count, out); }
void WidenS8Impl(const unsigned char* bytes, std::size_t count, float* out) { Widen<std::int8_t>(bytes, count, out); }
void WidenU16Impl(const unsigned char* bytes, std::size_t count, float* out) { Widen<std::uint16_t>(bytes, count, out); }
void WidenS16Impl(const unsigned char* bytes, std::size_t count, float* out) { Widen<std::int16_t>(bytes, count, out); }

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

// Builds the table of per-target versions that the dispatch below looks up.
HWY_EXPORT(WidenU8Impl);
HWY_EXPORT(WidenS8Impl);
HWY_EXPORT(WidenU16Impl);
HWY_EXPORT(WidenS16Impl);

void WidenU8(const unsigned char* bytes, std::size_t count, float* out) {
    HWY_DYNAMIC_DISPATCH(WidenU8Impl)(bytes, count, out);
}
void WidenS8(const unsigned char* bytes, std::size_t count, float* out) {
    HWY_DYNAMIC_DISPATCH(WidenS8Impl)(bytes, count, out);
}
void WidenU16(const unsigned char* bytes, std::size_t count, float* out) {
    HWY_DYNAMIC_DISPATCH(WidenU16Impl)(bytes, count, out);
}
void WidenS16(const unsigned char* bytes, std::size_t count, float* out) {
    HWY_DYNAMIC_DISPATCH(WidenS16Impl)(bytes, count, out);
}

} // namespace chromaloom
#endif
