#include "composite_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace chromaloom::testing {

namespace {

constexpr double PalLineSeconds = 64e-6;
constexpr double NtscLineSeconds = 1 / 15734.264;

// When a row starts. A PAL image holds one field, its lines in order; an NTSC
// image holds a whole frame, its rows alternating between the two fields, so
// neighbouring rows lie 262.5 lines apart and their carrier a quarter cycle.
double RowStart(std::int32_t row, bool pal) {
    if (pal)
        return row * PalLineSeconds;
    return ((row % 2) * 262.5 + row / 2) * NtscLineSeconds;
}
constexpr double SyncLevel = 8, BlankLevel = 60, WhiteLevel = 200;

} // namespace

Yuv Bar(int index) {
    static constexpr double rgb[8][3] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                                         {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};
    const auto& c = rgb[index];
    const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    return {y, 0.492 * (c[2] - y), 0.877 * (c[0] - y)};
}

SourceImage MakeColourBars(const SignalOptions& o) {
    SourceImage image(o.Width, o.Height);
    const double omega = 2 * std::numbers::pi * o.Subcarrier;
    const double scale = WhiteLevel - BlankLevel;
    for (std::int32_t line = 0; line < o.Height; ++line) {
        const double vSwitch = o.Pal && line % 2 == 1 ? -1 : 1;
        std::uint8_t* row = image.Row(line);
        for (std::int32_t x = 0; x < o.Width; ++x) {
            const double us = x * 64.0 / o.Width;
            const double t = RowStart(line, o.Pal) + x / o.SampleRate;
            double level = BlankLevel;
            if (us < 4.7) {
                level = SyncLevel;
            } else if (us >= 5.6 && us < 7.85) {
                // The burst lies on -U, turned towards +V or -V with the switch.
                const double burst = o.Pal ? (-std::sin(omega * t) + vSwitch * std::cos(omega * t)) / std::sqrt(2.0)
                                           : -std::sin(omega * t);
                level += o.BurstAmplitude * burst;
            } else if (us >= 12 && us < 62) {
                const Yuv c = Bar(std::min(7, static_cast<int>((us - 12) / 50 * 8)));
                const double chroma = c.U * std::sin(omega * t) + vSwitch * c.V * std::cos(omega * t);
                level += scale * (c.Y + o.ChromaGain * chroma);
            }
            row[x] = static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 255L));
        }
    }
    return image;
}

} // namespace chromaloom::testing
