/*
 * Renders a colour-bar signal by running an external command and reading raw floats from its pipe,
 * and converts signals between sampling rates with a tabulated filter kernel. The samples arrive
 * at hacktv's own rate for the chosen system, which is then the fromRate to give Resample.
 */
#include "hacktv_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

namespace chromaloom::testing {

bool HacktvInstalled() {
    return std::system("command -v hacktv >/dev/null 2>&1") == 0;
}

std::optional<std::vector<float>> HacktvColourBars(bool pal, double seconds) {
    const double rate = pal ? HacktvPalRate : HacktvNtscRate;
    const auto samples = std::size_t(std::llround(seconds * rate));
    // hacktv runs until its output closes; head takes what is wanted and closes it.
    const std::string command =
        std::string("hacktv -m ") + (pal ? "pal" : "ntsc") + " -s " + std::to_string(std::llround(rate)) +
        " -t float -o file:/dev/stdout test:colourbars 2>/dev/null | head -c " + std::to_string(4 * samples);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::vector<float> signal(samples);
    const std::size_t got = std::fread(signal.data(), sizeof(float), samples, pipe);
    pclose(pipe);
    // A short read means that the command failed or ended early; part of a signal is never
    // returned.
    if (got != samples)
        return std::nullopt;
    return signal;
}

std::vector<float> Resample(std::span<const float> signal, double fromRate, double toRate) {
    // The kernel is tabulated at Phases steps a sample and read with linear
    // interpolation between them: far finer than the 8-bit codes it feeds.
    constexpr int Phases = 1024;
    constexpr double Lobes = 16;                                        // zero crossings each side of the centre
    const double cutoff = 0.45 * std::min(fromRate, toRate) / fromRate; // cycles an input sample
    const double halfWidth = Lobes / (2 * cutoff);                      // input samples
    const int taps = int(std::ceil(halfWidth));
    // The two extra entries let the loop below read kernel[i + 1] even when at reaches 2 * taps *
    // Phases. From 56 MHz to 15 MHz, halfWidth is about 66.4, so taps is 67 and the table has
    // 137218 entries.
    std::vector<double> kernel(std::size_t(2 * taps * Phases + 2));
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        const double x = double(i) / Phases - taps;
        if (std::abs(x) >= halfWidth)
            continue;
        const double sinc = x == 0 ? 1 : std::sin(2 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
        const double blackman = 0.42 + 0.5 * std::cos(std::numbers::pi * x / halfWidth) +
                                0.08 * std::cos(2 * std::numbers::pi * x / halfWidth);
        kernel[i] = (x == 0 ? 2 * cutoff : sinc) * blackman;
    }
    // The last output falls on or before the last input: 5 samples at twice the rate give 9.
    const auto count = std::size_t(std::floor((double(signal.size()) - 1) * toRate / fromRate)) + 1;
    std::vector<float> out(count);
    const auto last = std::int64_t(signal.size()) - 1;
    for (std::size_t j = 0; j < count; ++j) {
        const double t = double(j) * fromRate / toRate;
        const auto centre = std::int64_t(std::floor(t));
        double sum = 0, weight = 0;
        for (std::int64_t n = centre - taps + 1; n <= centre + taps; ++n) {
            const double at = (double(n) - t + taps) * Phases;
            const auto i = std::size_t(at);
            const double h = kernel[i] + (at - double(i)) * (kernel[i + 1] - kernel[i]);
            // Past either end the outermost sample is repeated.
            sum += h * signal[std::size_t(std::clamp<std::int64_t>(n, 0, last))];
            weight += h;
        }
        // Dividing by the summed weights keeps a constant signal at its level whatever the phase
        // of t.
        out[j] = float(sum / weight);
    }
    return out;
}

} // namespace chromaloom::testing
