// The carrier tables' sines and cosines in double precision, compiled for
// every SIMD target the CPU may have and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast_carrier.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "fast_carrier.h"

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void ScaledSinCosImpl(const std::vector<float>& phases, std::int16_t amplitude, std::int16_t* sines,
                      std::int16_t* cosines, std::vector<std::size_t>& unsure) {
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const hn::Rebind<std::int32_t, decltype(dd)> di;
    const hn::Rebind<std::int16_t, decltype(dd)> di16;
    const std::size_t lanes = hn::Lanes(dd);
    const auto scale = hn::Set(dd, amplitude);
    const auto margin = hn::Set(dd, 0x1p-40);
    const auto range = hn::Set(dd, 39000.0);
    const auto near = [&](hn::Vec<decltype(dd)> v) { return hn::Lt(hn::Abs(hn::Sub(v, hn::Round(v))), margin); };
    std::size_t x = 0;
    for (; x + lanes <= phases.size(); x += lanes) {
        const auto phase = hn::PromoteTo(dd, hn::LoadU(df, phases.data() + x));
        const auto scaledSin = hn::Mul(hn::Sin(dd, phase), scale);
        const auto scaledCos = hn::Mul(hn::Cos(dd, phase), scale);
        // Out of range the results may be anything, even not numbers: those
        // lanes, like the doubtful ones, store zeros and are redone.
        const auto doubt = hn::Or(hn::Not(hn::Le(hn::Abs(phase), range)), hn::Or(near(scaledSin), near(scaledCos)));
        const auto store = [&](hn::Vec<decltype(dd)> v, std::int16_t* out) {
            hn::StoreU(hn::DemoteTo(di16, hn::DemoteTo(di, hn::IfThenZeroElse(doubt, v))), di16, out + x);
        };
        store(scaledSin, sines);
        store(scaledCos, cosines);
        if (!hn::AllFalse(dd, doubt))
            for (std::size_t lane = 0; lane < lanes; ++lane)
                if (hn::ExtractLane(hn::VecFromMask(dd, doubt), lane) != 0)
                    unsure.push_back(x + lane);
    }
    for (; x < phases.size(); ++x)
        unsure.push_back(x);
}

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(ScaledSinCosImpl);

void ScaledSinCos(const std::vector<float>& phases, std::int16_t amplitude, std::int16_t* sines, std::int16_t* cosines,
                  std::vector<std::size_t>& unsure) {
    HWY_DYNAMIC_DISPATCH(ScaledSinCosImpl)(phases, amplitude, sines, cosines, unsure);
}

} // namespace chromaloom
#endif
