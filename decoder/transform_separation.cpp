#include "transform_separation.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace chromaloom {

namespace {

constexpr std::int32_t BlockLines = 16;
// The widest the chroma band reaches from the carrier, window spread included.
constexpr double ChromaReachHz = 3.3e6;
// Plans found by estimate alone and without vector code: the same arithmetic
// in the same order on every machine, whatever its vector units.
constexpr unsigned PlanFlags = FFTW_ESTIMATE | FFTW_NO_SIMD;

// Of the even block widths of 24 to 64 samples whose FFTs are quick (no
// prime factor above 13), the one that puts the carrier nearest a whole or
// half bin; of those within a hundredth of a bin of the best, the nearest
// 32 samples, five to nine carrier cycles.
std::int32_t BlockSamples(double cyclesPerSample) {
    const auto quick = [](std::int32_t n) {
        for (const std::int32_t p : {2, 3, 5, 7, 11, 13})
            while (n % p == 0)
                n /= p;
        return n == 1;
    };
    const auto error = [&](std::int32_t n) {
        const double twice = 2 * cyclesPerSample * n;
        return std::abs(twice - std::round(twice));
    };
    double best = 1;
    for (std::int32_t n = 24; n <= 64; n += 2)
        if (quick(n))
            best = std::min(best, error(n));
    std::int32_t chosen = 0;
    for (std::int32_t n = 24; n <= 64; n += 2)
        if (quick(n) && error(n) <= best + 0.01 && (chosen == 0 || std::abs(n - 32) < std::abs(chosen - 32)))
            chosen = n;
    return chosen;
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

} // namespace

// Made once per block shape for the process and shared by every thread:
// FFTW plans may be executed at once on many threads, but only made on one.
// Along a line a real transform per row; across lines and images a complex
// one per bin of the chroma band, only there; back along a line per row.
struct TransformPlans {
    fftw_plan Row, Across, AcrossBack, RowBack;
};

namespace {

std::int32_t BandBins(const TransformBlock& block) { return block.CentreSamples2 - 2 * block.BandFirst + 1; }

void Destroy(const TransformPlans& made) {
    for (const fftw_plan plan : {made.Row, made.Across, made.AcrossBack, made.RowBack})
        if (plan)
            fftw_destroy_plan(plan);
}

// The process's plans, given back to FFTW at its end with what FFTW keeps for
// planning, so that nothing made here outlives the program unaccounted.
struct PlanCache {
    std::map<std::array<std::int32_t, 4>, TransformPlans> Plans;
    ~PlanCache() {
        for (const auto& kept : Plans)
            Destroy(kept.second);
        fftw_cleanup();
    }
};

const TransformPlans& PlansFor(const TransformBlock& block) {
    static std::mutex mutex;
    static PlanCache cache;
    auto& plans = cache.Plans;
    const std::lock_guard lock(mutex);
    const std::int32_t band = BandBins(block);
    const std::array key{block.Images, block.Lines, block.Samples, band};
    if (const auto found = plans.find(key); found != plans.end())
        return found->second;
    const auto bins = std::size_t(block.Samples / 2 + 1);
    const std::size_t across = std::size_t(block.Images) * block.Lines * band;
    std::unique_ptr<double, FftwFree> real(fftw_alloc_real(std::size_t(block.Samples)));
    std::unique_ptr<fftw_complex, FftwFree> row(fftw_alloc_complex(bins)), cube(fftw_alloc_complex(across));
    const int n[2] = {block.Images, block.Lines};
    const int rank = block.Images > 1 ? 2 : 1;
    const int* dims = block.Images > 1 ? n : n + 1;
    TransformPlans made{
        fftw_plan_dft_r2c_1d(block.Samples, real.get(), row.get(), PlanFlags),
        fftw_plan_many_dft(rank, dims, band, cube.get(), nullptr, band, 1, cube.get(), nullptr, band, 1,
                           FFTW_FORWARD, PlanFlags),
        fftw_plan_many_dft(rank, dims, band, cube.get(), nullptr, band, 1, cube.get(), nullptr, band, 1,
                           FFTW_BACKWARD, PlanFlags),
        fftw_plan_dft_c2r_1d(block.Samples, row.get(), real.get(), PlanFlags)};
    if (!made.Row || !made.Across || !made.AcrossBack || !made.RowBack) {
        Destroy(made);
        throw std::runtime_error("Cannot plan the transform separation's FFT");
    }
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
    // Row: one line's spectrum. Rows: the chroma band of every row of every
    // image at one block column, [image][row][bin]. Cube: one block's band,
    // [image][line][bin]. Back: the decoded image's band at that column, the
    // blocks down it added, [row][bin].
    std::unique_ptr<fftw_complex, FftwFree> Row, Cube;
    std::vector<std::array<double, 2>> Rows, Back;
    TransformBlock Full, Single;
    // The bins of a block's band that are each other's partners, by index.
    std::vector<std::array<std::uint32_t, 2>> FullPairs, SinglePairs;
};

namespace {

std::vector<std::array<std::uint32_t, 2>> Pairs(const TransformBlock& block) {
    const std::int32_t m = block.Lines, t = block.Images, band = BandBins(block);
    std::vector<std::array<std::uint32_t, 2>> pairs;
    for (std::int32_t k = 0; k < t; ++k)
        for (std::int32_t j = 0; j < m; ++j)
            for (std::int32_t b = 0; b < band; ++b) {
                std::int32_t pk = k, pj = (j + m / 2) % m, pb = b;
                if (block.Mirror) {
                    pk = ((block.CentreImages2 - k) % t + t) % t;
                    pj = ((block.CentreLines2 - j) % m + m) % m;
                    pb = band - 1 - b;
                }
                const auto at = static_cast<std::uint32_t>((std::size_t(k) * m + j) * band + b);
                const auto partner = static_cast<std::uint32_t>((std::size_t(pk) * m + pj) * band + pb);
                if (at < partner)
                    pairs.push_back({at, partner});
            }
    return pairs;
}

} // namespace

TransformSeparator::TransformSeparator(const DecoderSettings& settings, std::int32_t width, std::int32_t height)
    : settings_(settings), width_(width), height_(height), buffers_(std::make_unique<Buffers>()) {
    const TransformSpan span = TransformImages(settings.ColourSystem);
    buffers_->Full = MakeTransformBlock(settings, span.Images);
    buffers_->Single = MakeTransformBlock(settings, 1);
    if (BandBins(buffers_->Full) < 1 || BandBins(buffers_->Single) < 1)
        throw std::runtime_error("The transform separation needs the subcarrier below half the sampling rate");
    buffers_->FullPairs = Pairs(buffers_->Full);
    buffers_->SinglePairs = Pairs(buffers_->Single);
    const TransformBlock& full = buffers_->Full;
    buffers_->Real.reset(fftw_alloc_real(std::size_t(full.Samples)));
    buffers_->Row.reset(fftw_alloc_complex(std::size_t(full.Samples / 2 + 1)));
    buffers_->Cube.reset(fftw_alloc_complex(std::size_t(full.Images) * full.Lines * BandBins(full)));
    if (!buffers_->Real || !buffers_->Row || !buffers_->Cube)
        throw std::bad_alloc();
    windowSamples_ = SineWindow(full.Samples);
    windowLines_ = SineWindow(full.Lines);
    chroma2_.assign(std::size_t(width) * std::size_t(height), 0);
    sum_.assign(std::size_t(width) * std::size_t(height), 0.0);
}

TransformSeparator::~TransformSeparator() = default;

TransformSeparator& TransformSeparator::ForThread(const DecoderSettings& settings, std::int32_t width,
                                                  std::int32_t height) {
    thread_local std::unique_ptr<TransformSeparator> kept;
    if (!kept || kept->width_ != width || kept->height_ != height ||
        kept->settings_.SampleRate != settings.SampleRate ||
        kept->settings_.SubcarrierFreq != settings.SubcarrierFreq ||
        kept->settings_.ColourSystem != settings.ColourSystem) {
        kept.reset();
        kept = std::make_unique<TransformSeparator>(settings, width, height);
    }
    return *kept;
}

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
    const std::int32_t top = firstRow - hopLines;
    const std::int32_t blocksDown = (endRow - top + hopLines - 1) / hopLines;
    const std::int32_t rows = (blocksDown + 1) * hopLines;
    for (std::int32_t x0 = firstColumn - hopSamples; x0 < width_; x0 += hopSamples)
        SeparateColumn(plans, block, used, x0, top, rows, blocksDown);
    for (std::int32_t y = firstRow; y < endRow; ++y)
        for (std::int32_t x = firstColumn; x < width_; ++x) {
            const std::size_t at = std::size_t(y) * width_ + x;
            // Chroma stays within a few hundred codes; the clamp only guards the conversion.
            chroma2_[at] = static_cast<std::int32_t>(std::lround(std::clamp(2 * sum_[at], -4096.0, 4096.0)));
        }
}

// The blocks whose columns start at x0, rows `top` on, `blocksDown` of them.
// The windows are products, so each row is transformed along the line once
// for the two blocks that hold it and weighted down the block afterwards.
void TransformSeparator::SeparateColumn(const TransformPlans& plans, const TransformBlock& block,
                                        std::span<const SourceImage* const> images, std::int32_t x0,
                                        std::int32_t top, std::int32_t rows, std::int32_t blocksDown) {
    const std::int32_t n = block.Samples, m = block.Lines, t = block.Images, band = BandBins(block);
    const auto first = std::size_t(block.BandFirst);
    double* real = buffers_->Real.get();
    fftw_complex* row = buffers_->Row.get();
    fftw_complex* cube = buffers_->Cube.get();
    auto& spectra = buffers_->Rows;
    auto& back = buffers_->Back;
    spectra.resize(std::size_t(t) * rows * band);
    back.assign(std::size_t(rows) * band, {0.0, 0.0});

    // Rows and columns beyond the image repeat its edge.
    for (std::int32_t k = 0; k < t; ++k)
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::uint8_t* line = images[std::size_t(k)]->Row(std::clamp(top + r, 0, height_ - 1));
            if (x0 >= 0 && x0 + n <= width_)
                for (std::int32_t i = 0; i < n; ++i)
                    real[i] = windowSamples_[std::size_t(i)] * line[x0 + i];
            else
                for (std::int32_t i = 0; i < n; ++i)
                    real[i] = windowSamples_[std::size_t(i)] * line[std::clamp(x0 + i, 0, width_ - 1)];
            fftw_execute_dft_r2c(plans.Row, real, row);
            auto* out = spectra.data() + (std::size_t(k) * rows + r) * band;
            for (std::int32_t b = 0; b < band; ++b)
                out[b] = {row[first + b][0], row[first + b][1]};
        }

    const std::size_t cubeSize = std::size_t(t) * m * band;
    for (std::int32_t down = 0; down < blocksDown; ++down) {
        const std::int32_t r0 = down * (m / 2);
        for (std::int32_t k = 0; k < t; ++k)
            for (std::int32_t j = 0; j < m; ++j) {
                const double wy = windowLines_[std::size_t(j)];
                const auto* in = spectra.data() + (std::size_t(k) * rows + r0 + j) * band;
                fftw_complex* out = cube + (std::size_t(k) * m + j) * band;
                for (std::int32_t b = 0; b < band; ++b) {
                    out[b][0] = wy * in[b][0];
                    out[b][1] = wy * in[b][1];
                }
            }
        fftw_execute_dft(plans.Across, cube, cube);
        KeepChroma(block, cube);
        fftw_execute_dft(plans.AcrossBack, cube, cube);
        // The decoded image is the block's last; its rows go back windowed again.
        const fftw_complex* last = cube + (cubeSize - std::size_t(m) * band);
        for (std::int32_t j = 0; j < m; ++j) {
            const double wy = windowLines_[std::size_t(j)];
            auto* out = back.data() + std::size_t(r0 + j) * band;
            for (std::int32_t b = 0; b < band; ++b) {
                out[b][0] += wy * last[std::size_t(j) * band + b][0];
                out[b][1] += wy * last[std::size_t(j) * band + b][1];
            }
        }
    }

    const std::size_t bins = std::size_t(n / 2 + 1);
    const double scale = 1.0 / (double(t) * m * n);
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::int32_t y = top + r;
        if (y < 0 || y >= height_)
            continue;
        for (std::size_t b = 0; b < bins; ++b)
            row[b][0] = row[b][1] = 0;
        const auto* in = back.data() + std::size_t(r) * band;
        for (std::int32_t b = 0; b < band; ++b) {
            row[first + b][0] = in[b][0];
            row[first + b][1] = in[b][1];
        }
        fftw_execute_dft_c2r(plans.RowBack, row, real);
        double* sum = sum_.data() + std::size_t(y) * width_;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t x = x0 + i;
            if (x >= 0 && x < width_)
                sum[x] += scale * windowSamples_[std::size_t(i)] * real[i];
        }
    }
}

// Each bin of the band against its partner: the larger is reduced to the
// size of the smaller; what is left is the block's chroma. Partners come in
// pairs, and only the larger of a pair changes.
void TransformSeparator::KeepChroma(const TransformBlock& block, fftw_complex* cube) {
    const std::vector<std::array<std::uint32_t, 2>>& pairs =
        block.Images == buffers_->Full.Images ? buffers_->FullPairs : buffers_->SinglePairs;
    for (const auto& [first, second] : pairs) {
        double* a = cube[first];
        double* b = cube[second];
        const double sizeA = a[0] * a[0] + a[1] * a[1], sizeB = b[0] * b[0] + b[1] * b[1];
        double* larger = sizeA > sizeB ? a : b;
        if (sizeA == sizeB)
            continue;
        const double keep = sizeA > sizeB ? std::sqrt(sizeB / sizeA) : std::sqrt(sizeA / sizeB);
        larger[0] *= keep;
        larger[1] *= keep;
    }
}

} // namespace chromaloom
