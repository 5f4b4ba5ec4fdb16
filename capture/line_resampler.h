#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace chromaloom {

// Band-limited interpolation of a line at arbitrary input positions: a
// Kaiser-windowed sinc, tabulated at Phases fractional offsets.
//
// We write the kernel here rather than take a resampling library: streaming
// resamplers (libsoxr, libsamplerate) convert at one ratio from one starting
// phase, while every row here starts at its own measured 0H, a fraction of a
// sample anywhere, and steps by its own line's period. Evaluating a fixed
// kernel at each output position is the whole of what is needed.
//
// The cut-off lies at half the lower of the two rates; the window is as long
// as it takes to keep the response flat (within 0.01 dB) up to 5.5 MHz and to
// reject by 60 dB what would fold back below 5.5 MHz at the output.
class LineResampler {
public:
    LineResampler(double inputRate, double outputRate);

    static constexpr int Phases = 256;

    int Taps() const { return taps_; }
    // Input samples the kernel reaches before and after an output position.
    int Reach() const { return taps_ / 2 + 1; }
    double CutoffHz() const { return cutoff_; }
    // The kernel's coefficients for a position `phase` / Phases past a sample,
    // for the samples from Taps() / 2 - 1 before it on.
    std::span<const float> Kernel(int phase) const;

    // out[k] = the signal at input position first + k * step. `window` holds
    // the input from position `windowStart` on and must cover Reach() samples
    // either side of every position.
    void Resample(std::span<const float> window, std::int64_t windowStart, double first, double step,
                  std::span<float> out) const;
    // The same with the positions reckoned from input position `origin`
    // rather than from the window's start. The positions are sums of doubles
    // whose rounding depends on where they are reckoned from: the same origin
    // gives the same result whatever stretch of the input `window` holds.
    void Resample(std::span<const float> window, std::int64_t windowStart, std::int64_t origin, double first,
                  double step, std::span<float> out) const;

private:
    int taps_;
    double cutoff_;
    // Phases + 1 rows of taps_ coefficients, from the start of a cache line;
    // shared by the resamplers of the same rates.
    std::shared_ptr<const float> table_;
};

} // namespace chromaloom
