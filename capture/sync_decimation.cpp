/*
 * Sums groups of samples, runs a short filter over values and searches for the next value beyond a
 * level, in vectors as wide as the CPU offers. Highway includes this source again for each target
 * it compiles, so the code in HWY_NAMESPACE exists once per target, while the HWY_ONCE part is
 * compiled once and picks a target at run time. Whole vectors go first and a scalar loop finishes
 * the rest; both must add in the same order, or results would differ with the vector width.
 */
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sync_decimation.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "sync_decimation.h"

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A group's sum one sample at a time, from 0 as the vectors start.
float GroupSum(const float* samples, int group) {
    // Starting from 0 makes a sum of negative zeros +0, as hn::Zero does in the vector paths.
    float sum = 0;
    for (int i = 0; i < group; ++i)
        sum += samples[i];
    return sum;
}

// The groups of the common rates (two to four samples) a vector of groups at
// a time, their samples dealt out lane by lane.
void SumGroupsImpl(const float* samples, std::size_t count, int group, float* sums) {
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto g = static_cast<std::size_t>(group);
    std::size_t m = 0;
    if (group == 2) {
        // With four lanes, samples s0 to s7 load as a = s0 s2 s4 s6 and b = s1 s3 s5 s7, so one
        // addition gives four group sums in order.
        for (; m + lanes <= count; m += lanes) {
            hn::Vec<decltype(d)> a, b;
            hn::LoadInterleaved2(d, samples + m * g, a, b);
            hn::StoreU(hn::Add(hn::Add(hn::Zero(d), a), b), d, sums + m);
        }
    } else if (group == 3) {
        for (; m + lanes <= count; m += lanes) {
            hn::Vec<decltype(d)> a, b, c;
            hn::LoadInterleaved3(d, samples + m * g, a, b, c);
            hn::StoreU(hn::Add(hn::Add(hn::Add(hn::Zero(d), a), b), c), d, sums + m);
        }
    } else if (group == 4) {
        for (; m + lanes <= count; m += lanes) {
            hn::Vec<decltype(d)> a, b, c, e;
            hn::LoadInterleaved4(d, samples + m * g, a, b, c, e);
            hn::StoreU(hn::Add(hn::Add(hn::Add(hn::Add(hn::Zero(d), a), b), c), e), d, sums + m);
        }
    }
    // Takes the groups left over, and the whole count for any other group size, since m is then
    // still 0.
    for (; m < count; ++m)
        sums[m] = GroupSum(samples + m * g, group);
}

// Each lane works out its own output: with four lanes, tap k multiplies in[m + k] to in[m + k + 3]
// for out[m] to out[m + 3].
void FilterGroupsImpl(const float* in, const float* taps, std::size_t tapCount, std::size_t count, float* out) {
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t m = 0;
    for (; m + lanes <= count; m += lanes) {
        auto sum = hn::Zero(d);
        // Mul and Add stay separate because a fused multiply-add rounds once, which would give
        // other values on targets that have it.
        for (std::size_t k = 0; k < tapCount; ++k)
            sum = hn::Add(sum, hn::Mul(hn::Set(d, taps[k]), hn::LoadU(d, in + m + k)));
        hn::StoreU(sum, d, out + m);
    }
    for (; m < count; ++m) {
        float sum = 0;
        for (std::size_t k = 0; k < tapCount; ++k)
            sum += taps[k] * in[m + k];
        out[m] = sum;
    }
}

template <bool Above>
std::size_t NextBeyond(const float* values, std::size_t from, std::size_t count, float level) {
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto threshold = hn::Set(d, level);
    for (; from + lanes <= count; from += lanes) {
        const auto v = hn::LoadU(d, values + from);
        // FindFirstTrue gives the lowest matching lane, hence the earliest value, or -1 when none
        // matches.
        const intptr_t found = hn::FindFirstTrue(d, Above ? hn::Gt(v, threshold) : hn::Lt(v, threshold));
        if (found >= 0)
            return from + static_cast<std::size_t>(found);
    }
    // The comparison is negated as a whole so that a NaN is passed over, as in the vector loop;
    // the reversed comparison would stop at it.
    while (from < count && !(Above ? values[from] > level : values[from] < level))
        ++from;
    return from;
}

std::size_t NextAboveImpl(const float* values, std::size_t from, std::size_t count, float level) {
    return NextBeyond<true>(values, from, count, level);
}
std::size_t NextBelowImpl(const float* values, std::size_t from, std::size_t count, float level) {
    return NextBeyond<false>(values, from, count, level);
}

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

// Builds the table of per-target versions that HWY_DYNAMIC_DISPATCH chooses from.
HWY_EXPORT(SumGroupsImpl);
HWY_EXPORT(FilterGroupsImpl);
HWY_EXPORT(NextAboveImpl);
HWY_EXPORT(NextBelowImpl);

void SumGroups(const float* samples, std::size_t count, int group, float* sums) {
    HWY_DYNAMIC_DISPATCH(SumGroupsImpl)(samples, count, group, sums);
}
void FilterGroups(const float* in, std::span<const float> taps, std::size_t count, float* out) {
    HWY_DYNAMIC_DISPATCH(FilterGroupsImpl)(in, taps.data(), taps.size(), count, out);
}
std::size_t NextAbove(const float* values, std::size_t from, std::size_t count, float level) {
    return HWY_DYNAMIC_DISPATCH(NextAboveImpl)(values, from, count, level);
}
std::size_t NextBelow(const float* values, std::size_t from, std::size_t count, float level) {
    return HWY_DYNAMIC_DISPATCH(NextBelowImpl)(values, from, count, level);
}

} // namespace chromaloom
#endif
