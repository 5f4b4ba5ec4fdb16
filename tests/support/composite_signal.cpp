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

struct Yuv {
    double Y, U, V;
};

// 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
Yuv Bar(int index) {
    static constexpr double rgb[8][3] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                                         {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};
    const auto& c = rgb[index];
    const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    return {y, 0.492 * (c[2] - y), 0.877 * (c[0] - y)};
}

} // namespace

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

std::vector<std::uint8_t> EncodeBmp8(const SourceImage& image) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(image.Width()) + 3) & ~3u;
    const std::uint32_t dataOffset = 14 + 40 + 256 * 4;
    const std::uint32_t fileSize = dataOffset + stride * static_cast<std::uint32_t>(image.Height());
    std::vector<std::uint8_t> out;
    out.reserve(fileSize);
    auto put16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    put32(fileSize);
    put32(0);
    put32(dataOffset);
    put32(40);
    put32(static_cast<std::uint32_t>(image.Width()));
    put32(static_cast<std::uint32_t>(image.Height()));
    put16(1);
    put16(8);
    put32(0);
    put32(stride * static_cast<std::uint32_t>(image.Height()));
    put32(0);
    put32(0);
    put32(256);
    put32(0);
    for (std::uint32_t i = 0; i < 256; ++i)
        put32(i * 0x010101u);
    for (std::int32_t y = image.Height() - 1; y >= 0; --y) {
        out.insert(out.end(), image.Row(y), image.Row(y) + image.Width());
        out.resize(out.size() + (stride - static_cast<std::uint32_t>(image.Width())), 0);
    }
    return out;
}

} // namespace chromaloom::testing
