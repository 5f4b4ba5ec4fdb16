#include "transform_separation.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <tuple>

namespace chromaloom {

namespace {

constexpr std::int32_t BlockLines = 16;
// The widest the chroma band reaches from the carrier, window spread included.
constexpr double ChromaReachHz = 2.6e6;
// Plans found by estimate alone and without vector code: the same arithmetic
// in the same order on every machine, whatever its vector units.
constexpr unsigned PlanFlags = FFTW_ESTIMATE | FFTW_NO_SIMD;

// Of the block widths whose FFTs are quick (factors 2, 3, 5, 7), the one that
// puts the carrier nearest a whole or half bin.
std::int32_t BlockSamples(double cyclesPerSample) {
    std::int32_t best = 32;
    double bestError = 1;
    for (const std::int32_t n : {32, 28, 30, 36, 40, 42, 48}) {
        const double twice = 2 * cyclesPerSample * n;
        const double error = std::abs(twice - std::round(twice));
        if (error < bestError - 1e-3) {
            best = n;
            bestError = error;
        }
    }
    return best;
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

} // namespace

// Made once per block shape for the process and shared by every thread:
// FFTW plans may be executed at once on many threads, but only made on one.
struct TransformPlans {
    fftw_plan Forward, Inverse;
};

namespace {

const TransformPlans& PlansFor(const TransformBlock& block) {
    static std::mutex mutex;
    static std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, TransformPlans> plans;
    const std::lock_guard lock(mutex);
    const auto key = std::make_tuple(block.Images, block.Lines, block.Samples);
    if (const auto found = plans.find(key); found != plans.end())
        return found->second;
    const std::size_t reals = std::size_t(block.Images) * block.Lines * block.Samples;
    const std::size_t complexes = std::size_t(block.Images) * block.Lines * (block.Samples / 2 + 1);
    std::unique_ptr<double, FftwFree> real(fftw_alloc_real(reals));
    std::unique_ptr<fftw_complex, FftwFree> spectrum(fftw_alloc_complex(complexes));
    TransformPlans made{
        fftw_plan_dft_r2c_3d(block.Images, block.Lines, block.Samples, real.get(), spectrum.get(), PlanFlags),
        fftw_plan_dft_c2r_3d(block.Images, block.Lines, block.Samples, spectrum.get(), real.get(), PlanFlags)};
    if (!made.Forward || !made.Inverse)
        throw std::runtime_error("Cannot plan the transform separation's FFT");
    return plans.emplace(key, made).first->second;
}

// Sine window: its square over blocks half a block apart sums to one, so
// windowing before and after the transform adds back to the signal.
std::vector<double> SineWindow(std::int32_t n) {
    std::vector<double> window(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        window[std::size_t(i)] = std::sin(std::numbers::pi * (i + 0.5) / n);
    return window;
}

} // namespace

// PAL: the decoded field and three more of its parity, a frame apart, whose
// carrier turns three quarters of a cycle each (eight fields in all). NTSC:
// the decoded frame and the one before, the carrier inverted between them.
TransformSpan TransformImages(ColourSystemKind system) {
    return system == ColourSystemKind::Pal ? TransformSpan{4, 2} : TransformSpan{2, 1};
}

// PAL's U sits at (carrier, 0.7516 cycles a line, 0.75 cycles a frame) and V,
// switched every line, half a cycle further on both: each is symmetric about
// its own centre, so both are about U's. NTSC's woven rows run +, -, -, + on a
// field's carrier, which puts the chroma at a quarter cycle a row both ways,
// half a cycle a frame.
TransformBlock MakeTransformBlock(const DecoderSettings& settings, std::int32_t images) {
    TransformBlock block;
    const double cyclesPerSample =
        settings.SampleRate > 0 ? double(settings.SubcarrierFreq) / settings.SampleRate : 0.25;
    block.Samples = BlockSamples(cyclesPerSample);
    block.Lines = BlockLines;
    block.Images = images;
    block.CentreSamples2 = static_cast<std::int32_t>(std::lround(2 * cyclesPerSample * block.Samples));
    const bool pal = settings.ColourSystem == ColourSystemKind::Pal;
    block.Mirror = pal;
    const double cyclesPerLine = pal ? 0.75 + 1.0 / 625 : 0.25;
    const double cyclesPerImage = pal ? 0.75 : 0.5;
    block.CentreLines2 = static_cast<std::int32_t>(std::lround(2 * cyclesPerLine * block.Lines)) % (2 * block.Lines);
    block.CentreImages2 = static_cast<std::int32_t>(std::lround(2 * cyclesPerImage * images)) % (2 * images);
    const double reach = settings.SampleRate > 0 ? ChromaReachHz / settings.SampleRate * block.Samples : 0;
    block.BandFirst = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(std::ceil(block.CentreSamples2 / 2.0 - reach)));
    block.BandFirst = std::min(block.BandFirst, block.CentreSamples2 / 2);
    if (block.CentreSamples2 - block.BandFirst > block.Samples / 2)
        block.BandFirst = block.CentreSamples2 - block.Samples / 2;
    return block;
}

struct TransformSeparator::Buffers {
    std::unique_ptr<double, FftwFree> Real;
    std::unique_ptr<fftw_complex, FftwFree> Spectrum, Chroma;
    TransformBlock Full, Single;
};

TransformSeparator::TransformSeparator(const DecoderSettings& settings, std::int32_t width, std::int32_t height)
    : settings_(settings), width_(width), height_(height), buffers_(std::make_unique<Buffers>()) {
    const TransformSpan span = TransformImages(settings.ColourSystem);
    buffers_->Full = MakeTransformBlock(settings, span.Images);
    buffers_->Single = MakeTransformBlock(settings, 1);
    const TransformBlock& full = buffers_->Full;
    const std::size_t reals = std::size_t(full.Images) * full.Lines * full.Samples;
    const std::size_t complexes = std::size_t(full.Images) * full.Lines * (full.Samples / 2 + 1);
    buffers_->Real.reset(fftw_alloc_real(reals));
    buffers_->Spectrum.reset(fftw_alloc_complex(complexes));
    buffers_->Chroma.reset(fftw_alloc_complex(complexes));
    if (!buffers_->Real || !buffers_->Spectrum || !buffers_->Chroma)
        throw std::bad_alloc();
    windowSamples_ = SineWindow(full.Samples);
    windowLines_ = SineWindow(full.Lines);
    chroma2_.assign(std::size_t(width) * std::size_t(height), 0);
    sum_.assign(std::size_t(width) * std::size_t(height), 0.0);
}

TransformSeparator::~TransformSeparator() = default;

void TransformSeparator::Separate(std::span<const SourceImage* const> images, std::int32_t firstRow,
                                  std::int32_t endRow, std::int32_t firstColumn) {
    std::fill(chroma2_.begin(), chroma2_.end(), 0);
    std::fill(sum_.begin(), sum_.end(), 0.0);
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, height_);
    firstColumn = std::clamp(firstColumn, 0, width_);
    if (firstRow >= endRow || firstColumn >= width_ || images.empty())
        return;
    const bool whole = std::size_t(buffers_->Full.Images) == images.size();
    const TransformBlock& block = whole ? buffers_->Full : buffers_->Single;
    const TransformPlans& plans = PlansFor(block);
    const std::span<const SourceImage* const> used = whole ? images : images.last(1);
    const std::int32_t hopSamples = block.Samples / 2, hopLines = block.Lines / 2;
    // Every position inside lies under two blocks each way.
    for (std::int32_t y0 = firstRow - hopLines; y0 < endRow; y0 += hopLines)
        for (std::int32_t x0 = firstColumn - hopSamples; x0 < width_; x0 += hopSamples)
            SeparateBlock(plans, used, x0, y0);
    for (std::int32_t y = firstRow; y < endRow; ++y)
        for (std::int32_t x = firstColumn; x < width_; ++x) {
            const std::size_t at = std::size_t(y) * width_ + x;
            // Chroma stays within a few hundred codes; the clamp only guards the conversion.
            chroma2_[at] = static_cast<std::int32_t>(std::lround(std::clamp(2 * sum_[at], -4096.0, 4096.0)));
        }
}

void TransformSeparator::SeparateBlock(const TransformPlans& plans, std::span<const SourceImage* const> images,
                                       std::int32_t x0, std::int32_t y0) {
    const TransformBlock& block = images.size() == 1 ? buffers_->Single : buffers_->Full;
    const std::int32_t n = block.Samples, m = block.Lines, t = block.Images, bins = n / 2 + 1;
    double* real = buffers_->Real.get();
    fftw_complex* spectrum = buffers_->Spectrum.get();
    fftw_complex* chroma = buffers_->Chroma.get();

    // The block's samples, windowed along lines and rows; rows and columns
    // beyond the image repeat its edge.
    for (std::int32_t k = 0; k < t; ++k)
        for (std::int32_t j = 0; j < m; ++j) {
            const std::uint8_t* row = images[std::size_t(k)]->Row(std::clamp(y0 + j, 0, height_ - 1));
            double* out = real + (std::size_t(k) * m + j) * n;
            const double wy = windowLines_[std::size_t(j)];
            for (std::int32_t i = 0; i < n; ++i)
                out[i] = wy * windowSamples_[std::size_t(i)] * row[std::clamp(x0 + i, 0, width_ - 1)];
        }
    fftw_execute_dft_r2c(plans.Forward, real, spectrum);

    const std::size_t total = std::size_t(t) * m * bins;
    for (std::size_t i = 0; i < total; ++i)
        chroma[i][0] = chroma[i][1] = 0;
    const std::int32_t bandEnd = block.CentreSamples2 - block.BandFirst;
    for (std::int32_t k = 0; k < t; ++k)
        for (std::int32_t j = 0; j < m; ++j)
            for (std::int32_t i = block.BandFirst; i <= bandEnd; ++i) {
                std::int32_t pk = k, pj = (j + m / 2) % m, pi = i;
                if (block.Mirror) {
                    pk = ((block.CentreImages2 - k) % t + t) % t;
                    pj = ((block.CentreLines2 - j) % m + m) % m;
                    pi = block.CentreSamples2 - i;
                }
                const std::size_t at = (std::size_t(k) * m + j) * bins + i;
                const std::size_t partner = (std::size_t(pk) * m + pj) * bins + pi;
                const double size = std::hypot(spectrum[at][0], spectrum[at][1]);
                const double other = std::hypot(spectrum[partner][0], spectrum[partner][1]);
                const double keep = size > other ? other / size : 1.0;
                chroma[at][0] = spectrum[at][0] * keep;
                chroma[at][1] = spectrum[at][1] * keep;
            }
    fftw_execute_dft_c2r(plans.Inverse, chroma, real);

    // The decoded image is the block's last; its rows go back windowed again.
    const double scale = 1.0 / (double(t) * m * n);
    const double* last = real + std::size_t(t - 1) * m * n;
    for (std::int32_t j = 0; j < m; ++j) {
        const std::int32_t y = y0 + j;
        if (y < 0 || y >= height_)
            continue;
        const double wy = windowLines_[std::size_t(j)] * scale;
        double* sum = sum_.data() + std::size_t(y) * width_;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t x = x0 + i;
            if (x >= 0 && x < width_)
                sum[x] += wy * windowSamples_[std::size_t(i)] * last[std::size_t(j) * n + i];
        }
    }
}

} // namespace chromaloom
