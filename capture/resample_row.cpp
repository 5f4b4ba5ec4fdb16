#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "resample_row.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "highway_workarounds-inl.h"

#include "resample_row.h"

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace chromaloom {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Eight lanes at most: the kernels are whole multiples of eight taps.
using TapTag = hn::CappedTag<float, 8>;
using TapVec = hn::Vec<TapTag>;

// FixedTaps, where not 0, is the kernel's length known when compiling, so
// that the loop over the taps unrolls whole.
template <int FixedTaps>
struct RowKernel {
    const float* Samples;
    std::ptrdiff_t Skipped;
    const float* Table;
    int Taps, Phases;
    double First, Step;

    // The products of the kernel row `phase` and the samples around input
    // position `whole`, summed tap-wise into lanes: lane l holds taps l,
    // l + Lanes, ...
    TapVec LaneSums(std::ptrdiff_t whole, std::ptrdiff_t phase) const {
        const TapTag d;
        const auto lanes = static_cast<int>(hn::Lanes(d));
        const int taps = FixedTaps ? FixedTaps : Taps;
        const float* x = Samples + (whole - (taps / 2 - 1) - Skipped);
        const float* c = Table + phase * taps;
        auto sum0 = hn::Zero(d), sum1 = hn::Zero(d);
        int j = 0;
        for (; j + 2 * lanes <= taps; j += 2 * lanes) {
            sum0 = hn::MulAdd(hn::LoadU(d, c + j), hn::LoadU(d, x + j), sum0);
            sum1 = hn::MulAdd(hn::LoadU(d, c + j + lanes), hn::LoadU(d, x + j + lanes), sum1);
        }
        for (; j < taps; j += lanes)
            sum0 = hn::MulAdd(hn::LoadU(d, c + j), hn::LoadU(d, x + j), sum0);
        return hn::Add(sum0, sum1);
    }

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // LaneSums' sum0 and sum1 side by side, with sixteen taps a step: the low
    // half of each product vector takes the taps sum0 takes above and the
    // high half those of sum1, in the same order, so the halves are sum0 and
    // sum1 bit for bit.
    // `x`: the samples from the kernel's first tap on; `c`: its row of coefficients.
    __m512 PairedSums(const float* x, const float* c) const { return PairedMulAdds(x, c, FixedTaps ? FixedTaps : Taps); }

    __m256 WideLaneSums(std::ptrdiff_t whole, std::ptrdiff_t phase) const {
        const int taps = FixedTaps ? FixedTaps : Taps;
        return AddHalves(PairedSums(Samples + (whole - (taps / 2 - 1) - Skipped), Table + phase * taps));
    }
#elif HWY_TARGET == HWY_AVX2
    __m256 WideLaneSums(std::ptrdiff_t whole, std::ptrdiff_t phase) const { return LaneSums(whole, phase).raw; }
#endif

    // Output k's position, split into a whole sample and the nearest of the
    // kernel's phases. The position is a fused multiply-add wherever the
    // target has one.
    float One(std::size_t k) const {
        const hn::CappedTag<double, 1> d1;
        const double position =
            hn::GetLane(hn::MulAdd(hn::Set(d1, static_cast<double>(k)), hn::Set(d1, Step), hn::Set(d1, First)));
        const auto whole = static_cast<std::ptrdiff_t>(position);
        const double fraction = position - static_cast<double>(whole);
        const auto phase = static_cast<std::ptrdiff_t>(
            hn::GetLane(hn::MulAdd(hn::Set(d1, fraction), hn::Set(d1, static_cast<double>(Phases)), hn::Set(d1, 0.5))));
        return hn::GetLane(hn::SumOfLanes(TapTag(), LaneSums(whole, phase)));
    }
};

// Outputs k to k + Lanes(dd) - 1 split as One splits each, in 32 bits (which
// hold every position the callers pass): their whole samples stored to
// `whole`, their nearest phases returned.
template <class DD, class DI>
HWY_INLINE hn::Vec<DI> SplitPositions(DD dd, DI di, std::size_t k, double first, double step, int phases,
                                      std::int32_t* whole) {
    const auto position = hn::MulAdd(hn::Iota(dd, static_cast<double>(k)), hn::Set(dd, step), hn::Set(dd, first));
    const auto truncated = hn::DemoteTo(di, position);
    const auto fraction = hn::Sub(position, hn::PromoteTo(dd, truncated));
    hn::Store(truncated, di, whole);
    return hn::DemoteTo(di, hn::MulAdd(fraction, hn::Set(dd, static_cast<double>(phases)), hn::Set(dd, 0.5)));
}

void ResampleRowEachImpl(const float* samples, std::ptrdiff_t skipped, const float* table, int taps, int phases,
                         double first, double step, float* out, std::size_t count) {
    const RowKernel<0> kernel{samples, skipped, table, taps, phases, first, step};
    for (std::size_t k = 0; k < count; ++k)
        out[k] = kernel.One(k);
}

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// Sixteen outputs at a time, each with the arithmetic of one at a time as
// the eight-at-a-time loop below explains, their sums of lanes taken across
// in whole 512-bit vectors: a vector of two outputs' sum0 + sum1 (v), one of
// four outputs' w, one of eight outputs' u0 and u1, then one of all sixteen.
// That last vector holds, lane by lane, the outputs in the order 0, 4, 8,
// 12, 1, 5, ...: output Order(t) is summed in place t, so that they come out
// in order.
template <int FixedTaps>
std::size_t ResampleSixteens(const RowKernel<FixedTaps>& kernel, float* out, std::size_t count) {
    const hn::Full512<double> dd;
    const hn::Full256<std::int32_t> di;
    const double first = kernel.First, step = kernel.Step;
    if (!(first >= 0 && first + static_cast<double>(count) * step < 2e9))
        return 0;
    const int taps = FixedTaps ? FixedTaps : kernel.Taps;
    const float* const samples = kernel.Samples;
    const float* const table = kernel.Table;
    const std::ptrdiff_t firstTap = -(taps / 2 - 1) - kernel.Skipped;
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        // Each output's whole sample, and where its kernel row starts.
        alignas(64) std::int32_t whole[16], row[16];
        for (std::size_t half = 0; half < 16; half += 8) {
            const auto phase = SplitPositions(dd, di, k + half, first, step, kernel.Phases, whole + half);
            hn::Store(hn::Mul(phase, hn::Set(di, taps)), di, row + half);
        }
        // Place t sums output 4 (t % 4) + t / 4, so that they come out in order.
        const auto sums = [&](std::size_t t) {
            const std::size_t o = 4 * (t % 4) + t / 4;
            return kernel.PairedSums(samples + (whole[o] + firstTap), table + row[o]);
        };
        StoreSumsOfSixteen(sums, out + k);
    }
    return k;
}
#endif

template <int FixedTaps>
void ResampleRowWith(const RowKernel<FixedTaps>& kernel, float* out, std::size_t count) {
    std::size_t k = 0;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    k = ResampleSixteens(kernel, out, count);
#endif
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // Eight outputs at a time: their positions four to a vector, and their
    // lane sums added across in one tree of shuffles instead of eight. Each
    // output keeps the arithmetic of one at a time: the same fused
    // multiply-adds, truncations (in 32 bits, which hold every position
    // here), and the association of a single sum of lanes: w = v0 + v4 and so
    // on, then u0 = w0 + w2 and u1 = w1 + w3, then u0 + u1. Outputs k and
    // k + 4 share a vector from the first step on, so that the results come
    // out in order.
    const hn::Full256<double> dd;
    const hn::Full128<std::int32_t> di;
    const double first = kernel.First, step = kernel.Step;
    const bool narrow = first >= 0 && first + static_cast<double>(count) * step < 2e9;
    for (; narrow && k + 8 <= count; k += 8) {
        alignas(32) std::int32_t whole[8], phase[8];
        for (std::size_t half = 0; half < 8; half += 4) {
            hn::Store(SplitPositions(dd, di, k + half, first, step, kernel.Phases, whole + half), di, phase + half);
        }
        StoreSumsOfEight([&](std::size_t i) { return kernel.WideLaneSums(whole[i], phase[i]); }, out + k);
    }
#endif
    for (; k < count; ++k)
        out[k] = kernel.One(k);
}

// The kernels of the common capture rates: 32 taps at 28.6 MHz, 40 at 40 MHz.
void ResampleRowImpl(const float* samples, std::ptrdiff_t skipped, const float* table, int taps, int phases,
                     double first, double step, float* out, std::size_t count) {
    if (taps == 32)
        ResampleRowWith(RowKernel<32>{samples, skipped, table, taps, phases, first, step}, out, count);
    else if (taps == 40)
        ResampleRowWith(RowKernel<40>{samples, skipped, table, taps, phases, first, step}, out, count);
    else
        ResampleRowWith(RowKernel<0>{samples, skipped, table, taps, phases, first, step}, out, count);
}

} // namespace HWY_NAMESPACE
} // namespace chromaloom
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace chromaloom {

HWY_EXPORT(ResampleRowImpl);
HWY_EXPORT(ResampleRowEachImpl);

void ResampleRow(const float* samples, std::ptrdiff_t skipped, const float* table, int taps, int phases, double first,
                 double step, float* out, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(ResampleRowImpl)(samples, skipped, table, taps, phases, first, step, out, count);
}

void ResampleRowEach(const float* samples, std::ptrdiff_t skipped, const float* table, int taps, int phases,
                     double first, double step, float* out, std::size_t count) {
    HWY_DYNAMIC_DISPATCH(ResampleRowEachImpl)(samples, skipped, table, taps, phases, first, step, out, count);
}

} // namespace chromaloom
#endif
