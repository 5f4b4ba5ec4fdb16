#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "resample_row.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "resample_row.h"

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void ResampleRowImpl(const float* samples, std::ptrdiff_t skipped, const float* table, int taps, int phases,
                     double first, double step, float* out, std::size_t count) {
    // Eight lanes at most: the kernels are whole multiples of eight taps.
    const hn::CappedTag<float, 8> d;
    const auto lanes = static_cast<int>(hn::Lanes(d));
    const int before = taps / 2 - 1;
    for (std::size_t k = 0; k < count; ++k) {
        const double position = first + static_cast<double>(k) * step;
        const auto whole = static_cast<std::ptrdiff_t>(position);
        const auto phase = static_cast<std::ptrdiff_t>((position - static_cast<double>(whole)) * phases + 0.5);
        const float* x = samples + (whole - before - skipped);
        const float* c = table + phase * taps;
        auto sum0 = hn::Zero(d), sum1 = hn::Zero(d);
        int j = 0;
        for (; j + 2 * lanes <= taps; j += 2 * lanes) {
            sum0 = hn::MulAdd(hn::LoadU(d, c + j), hn::LoadU(d, x + j), sum0);
            sum1 = hn::MulAdd(hn::LoadU(d, c + j + lanes), hn::LoadU(d, x + j + lanes), sum1);
        }
        for (; j < taps; j += lanes)
            sum0 = hn::MulAdd(hn::LoadU(d, c + j), hn::LoadU(d, x + j), sum0);
        out[k] = hn::GetLane(hn::SumOfLanes(d, hn::Add(sum0, sum1)));
    }
}

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(ResampleRowImpl);

void ResampleRow(const float* samples, std::ptrdiff_t skipped, const float* table, int taps, int phases, double first,
                 double step, float* out, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(ResampleRowImpl)(samples, skipped, table, taps, phases, first, step, out, count);
}

} // namespace chromaloom
#endif
