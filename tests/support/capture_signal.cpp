/*
 * Synthesises composite video from a formula that can be evaluated at any instant. Composite gives
 * the noise-free voltage at a signal time, built from sync pulses, burst and picture. MakeCapture
 * samples it at the times SignalTime yields for the card's clock and wobble, then adds level
 * faults and noise. IdealImage samples the same formula on an exact line grid, so it can serve as
 * the reference for a capture made from the same options. LineStartPosition inverts SignalTime to
 * tell where a line begins among the samples.
 */
#include "capture_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace chromaloom::testing {

namespace {

constexpr double Us = 1e-6;
constexpr double Pi = std::numbers::pi;

// Edge durations of the raised-cosine steps (start to end; 10-90 % is 0.59 of
// it): syncs and luma about 240 ns 10-90, colour slower, as a video-band
// encoder shapes them.
constexpr double SyncEdge = 0.4 * Us;
constexpr double LumaEdge = 0.4 * Us;
constexpr double ChromaEdge = 1.0 * Us;
constexpr double BurstEdge = 0.6 * Us;

// The early returns are needed because the sine would turn back beyond half the duration. At x = 0
// the result is 0.5, so an edge is placed by its midpoint.
double Step(double x, double duration) {
    if (x <= -duration / 2)
        return 0;
    if (x >= duration / 2)
        return 1;
    return 0.5 + 0.5 * std::sin(Pi * x / duration);
}

// 1 inside [start, end], 0 outside, with raised-cosine edges centred on both.
double Gate(double x, double start, double end, double duration) {
    return Step(x - start, duration) * (1 - Step(x - end, duration));
}

// Pal and Ntsc below fill these fields by position, so a new or moved field means changing both
// initialisers.
struct System {
    double Line;        // seconds
    int Lines;          // per frame
    double Subcarrier;  // Hz
    double SyncDepth;   // volts below blanking
    double Scale;       // volts of 100 % (0.7 V, or 100 IRE)
    double Setup;       // black above blanking, fraction of Scale
    double Equalising;  // pulse width, seconds
    double BurstStart, BurstLength, BurstAmplitude;
    double ActiveStart, ActiveEnd;
};

constexpr System Pal{64 * Us, 625, 4433618.75, 0.3, 0.7, 0, 2.35 * Us, 5.6 * Us, 2.25 * Us, 0.15, 10.5 * Us, 62.5 * Us};
constexpr System Ntsc{1 / 15734.264, 525, 3579545.45, 40 / 140.0, 100 / 140.0, 0.075, 2.3 * Us,
                      5.3 * Us, 2.51 * Us, 20 / 140.0, 9.4 * Us, 62.0 * Us};

const System& SystemOf(bool pal) { return pal ? Pal : Ntsc; }

enum class Pulse { None, Line, Equalising, Broad };

// The pulses that begin at 0H and at mid-line of a frame line.
struct LinePulses {
    Pulse Start, Middle;
};

LinePulses PulsesOf(bool pal, int line) {
    using enum Pulse;
    if (pal) {
        if (line <= 2 || line == 314 || line == 315)
            return {Broad, Broad};
        if (line == 3)
            return {Broad, Equalising};
        if (line == 313)
            return {Equalising, Broad};
        if (line == 4 || line == 5 || line == 311 || line == 312 || line == 316 || line == 317 || line >= 624)
            return {Equalising, Equalising};
        if (line == 318)
            return {Equalising, None};
        if (line == 623)
            return {Line, Equalising};
        return {Line, None};
    }
    if ((line >= 4 && line <= 6) || line == 267 || line == 268)
        return {Broad, Broad};
    if (line == 269)
        return {Broad, Equalising};
    if (line == 266)
        return {Equalising, Broad};
    if (line <= 3 || (line >= 7 && line <= 9) || line == 264 || line == 265 || line == 270 || line == 271)
        return {Equalising, Equalising};
    if (line == 272)
        return {Equalising, None};
    if (line == 263)
        return {Line, Equalising};
    return {Line, None};
}

double PulseWidth(const System& s, Pulse pulse) {
    switch (pulse) {
    case Pulse::Line: return 4.7 * Us;
    case Pulse::Equalising: return s.Equalising;
    // A broad pulse fills its half line except for a 4.7 us gap: 32 - 4.7 = 27.3 us in PAL.
    case Pulse::Broad: return s.Line / 2 - 4.7 * Us;
    case Pulse::None: break;
    }
    return 0;
}

bool Listed(const std::vector<std::int64_t>& lines, std::int64_t line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// 75 % bars with a 100 % white bar first: white, yellow, cyan, green, magenta,
// red, blue, black; Y, U and V as fractions of the 100 % level.
struct Yuv {
    double Y, U, V;
};

// Greys give U = V = 0. The 75 % blue bar gives Y = 0.114 * 0.75 = 0.0855 and U = 0.492 * (0.75 -
// 0.0855), about 0.327.
Yuv FromRgb(const double (&c)[3]) {
    const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    return {y, 0.492 * (c[2] - y), 0.877 * (c[0] - y)};
}

Yuv Bar(int index) {
    static constexpr double rgb[8][3] = {{1, 1, 1},   {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                                         {.75, 0, .75}, {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};
    return FromRgb(rgb[index]);
}

// Keeps a reference to the options, not a copy, so they must outlive the object.
class Composite {
public:
    explicit Composite(const CaptureSignalOptions& options) : o_(options), s_(SystemOf(options.Pal)) {}

    // The noise-free signal, in volts, at signal time t.
    double At(double t) const {
        // Flooring, unlike truncation, keeps x within the line for times before 0 as well;
        // FrameLine accepts the negative line numbers that result.
        const auto line = static_cast<std::int64_t>(std::floor(t / s_.Line));
        const double x = t - static_cast<double>(line) * s_.Line;
        const int frameLine = FrameLine(o_, line);
        double sync = SyncMask(line, frameLine, x);
        // The next line's first pulse starts with a falling edge that begins
        // before this line ends.
        sync += SyncMaskAtStart(line + 1, FrameLine(o_, line + 1), x - s_.Line);
        // Pulses can overlap and add up to more than 1, as when a false sync at 30 to 34.7 us
        // meets a mid-line pulse at 32 us in PAL. Unclamped, the blend below would go deeper than
        // the sync tip and invert the picture.
        sync = std::min(sync, 1.0);
        return Picture(line, frameLine, x, t) * (1 - sync) - s_.SyncDepth * sync;
    }

private:
    // Serves a line's own start and, from At, the end of the line before, so a dropped sync loses
    // both halves of its falling edge. Only ordinary line pulses can be dropped; equalising and
    // broad pulses stay even on a listed line.
    double SyncMaskAtStart(std::int64_t line, int frameLine, double x) const {
        const Pulse start = PulsesOf(o_.Pal, frameLine).Start;
        if (start == Pulse::None || (start == Pulse::Line && Listed(o_.DroppedSyncs, line)))
            return 0;
        return Gate(x, 0, PulseWidth(s_, start), SyncEdge);
    }

    double SyncMask(std::int64_t line, int frameLine, double x) const {
        double mask = SyncMaskAtStart(line, frameLine, x);
        const Pulse middle = PulsesOf(o_.Pal, frameLine).Middle;
        if (middle != Pulse::None)
            mask += Gate(x, s_.Line / 2, s_.Line / 2 + PulseWidth(s_, middle), SyncEdge);
        if (Listed(o_.FalseSyncs, line))
            mask += Gate(x, 30 * Us, 34.7 * Us, SyncEdge);
        return mask;
    }

    bool Vertical(int frameLine) const {
        const LinePulses p = PulsesOf(o_.Pal, frameLine);
        return p.Start != Pulse::Line || p.Middle != Pulse::None;
    }

    bool Active(int frameLine) const {
        if (o_.Pal)
            return (frameLine >= 23 && frameLine <= 310) || (frameLine >= 336 && frameLine <= 623);
        return (frameLine >= 22 && frameLine <= 262) || (frameLine >= 285 && frameLine <= 525);
    }

    // Returns volts above blanking. The carrier runs on t, not x, so its phase continues from line
    // to line. The V switch uses the running line number because a PAL frame has 625 lines: going
    // by frame line, 625 and the following 1 would both be odd and the alternation would break.
    double Picture(std::int64_t line, int frameLine, double x, double t) const {
        if (Vertical(frameLine))
            return 0;
        const double omega = 2 * Pi * s_.Subcarrier;
        const double sine = std::sin(omega * t), cosine = std::cos(omega * t);
        // PAL's V switch alternates line by line through the whole sequence.
        const double vSwitch = o_.Pal && (line + o_.FirstLine) % 2 != 0 ? -1 : 1;
        double v = 0;
        const double burst = Gate(x, s_.BurstStart, s_.BurstStart + s_.BurstLength, BurstEdge);
        if (burst > 0) {
            // The two PAL terms are at right angles, so dividing by the root of 2 keeps the peak
            // at BurstAmplitude, as in NTSC.
            const double phase = o_.Pal ? (-sine + vSwitch * cosine) / std::sqrt(2.0) : -sine;
            v += s_.BurstAmplitude * burst * phase;
        }
        // The margin of a full ChromaEdge exceeds the half edge that reaches past each end, so no
        // transition is cut off. Lines outside the active range still carry their burst.
        if (!Active(frameLine) || x < s_.ActiveStart - ChromaEdge || x > s_.ActiveEnd + ChromaEdge)
            return v;
        const double barWidth = (s_.ActiveEnd - s_.ActiveStart) / 8;
        double y = s_.Setup * Gate(x, s_.ActiveStart, s_.ActiveEnd, LumaEdge), u = 0, vv = 0;
        Yuv previous{0, 0, 0};
        const double lumaScale = 1 - s_.Setup;
        // Sums the change at each of nine edges instead of choosing a bar, so neighbouring bars
        // blend smoothly. Step k = 8 returns to zero and closes the last bar. With FlatRgb the
        // changes at k = 1 to 7 are zero, leaving just the two outer edges.
        for (int k = 0; k <= 8; ++k) {
            const Yuv bar = k == 8 ? Yuv{0, 0, 0} : o_.FlatRgb ? Flat() : Bar(k);
            const double edge = s_.ActiveStart + k * barWidth;
            y += lumaScale * (bar.Y - previous.Y) * Step(x - edge, LumaEdge);
            u += (bar.U - previous.U) * Step(x - edge, ChromaEdge);
            vv += (bar.V - previous.V) * Step(x - edge, ChromaEdge);
            previous = bar;
        }
        // Setup lifts black and compresses the rest: in NTSC luma runs from 0.075 for black to
        // 0.075 + 0.925 = 1 for white, and chroma shrinks by the same 0.925.
        return v + s_.Scale * (y + lumaScale * (u * sine + vSwitch * vv * cosine));
    }

    Yuv Flat() const {
        const double rgb[3] = {(*o_.FlatRgb)[0], (*o_.FlatRgb)[1], (*o_.FlatRgb)[2]};
        return FromRgb(rgb);
    }

    const CaptureSignalOptions& o_;
    const System& s_;
};

double TrueRate(const CaptureSignalOptions& o) { return o.Rate * (1 + o.ClockOffsetPpm * 1e-6); }

// Maps a fractional sample index to signal time. Without wobble, index 0 in PAL with StartLines
// 0.37 lies at 0.37 * 64 = 23.68 us.
double SignalTime(const CaptureSignalOptions& o, double position) {
    const double seconds = position / TrueRate(o);
    return o.StartLines * LineSeconds(o.Pal) + seconds + o.WobbleSeconds * std::sin(2 * Pi * o.WobbleHz * seconds);
}

} // namespace

double LineSeconds(bool pal) { return SystemOf(pal).Line; }

int FrameLine(const CaptureSignalOptions& o, std::int64_t line) {
    const int lines = SystemOf(o.Pal).Lines;
    const std::int64_t n = (o.FirstLine - 1 + line) % lines;
    return static_cast<int>(n < 0 ? n + lines : n) + 1;
}

double LineStartPosition(const CaptureSignalOptions& o, std::int64_t line) {
    const double t = static_cast<double>(line) * LineSeconds(o.Pal);
    const double rate = TrueRate(o);
    const double w = 2 * Pi * o.WobbleHz;
    // Newton on the sample clock's map to signal time, which rises steadily
    // while the wobble's slope stays below 1.
    double position = (t - o.StartLines * LineSeconds(o.Pal)) * rate;
    // The starting guess ignores the wobble and is already the answer when there is none. The
    // number of rounds is fixed, with no convergence test.
    for (int i = 0; i < 8; ++i) {
        const double seconds = position / rate;
        const double slope = (1 + o.WobbleSeconds * w * std::cos(w * seconds)) / rate;
        position -= (SignalTime(o, position) - t) / slope;
    }
    return position;
}

std::vector<float> MakeCapture(const CaptureSignalOptions& o) {
    const Composite composite(o);
    // The length follows the nominal rate and drops any fraction: 0.1 s at 28636363 gives 2863636
    // samples, whatever the clock offset.
    const auto count = static_cast<std::size_t>(o.Seconds * o.Rate);
    std::vector<float> samples(count);
    std::mt19937_64 random(o.Seed);
    // Noise RMS in volts: 40 dB in PAL gives 0.7 / 100 = 0.007.
    std::normal_distribution<double> noise(0, o.SnrDb > 0 ? SystemOf(o.Pal).Scale / std::pow(10, o.SnrDb / 20) : 0);
    for (std::size_t i = 0; i < count; ++i) {
        double v = composite.At(SignalTime(o, static_cast<double>(i)));
        const double t = static_cast<double>(i) / o.Rate;
        // The order matters: the gain scales the video about 0 V, so blanking stays put, while
        // hum, wander and the noise added afterwards are not scaled by it.
        v = v * (1 + o.GainSwing * std::sin(2 * Pi * o.GainHz * t)) + o.HumVolts * std::sin(2 * Pi * o.HumHz * t) +
            o.WanderVolts * std::sin(2 * Pi * o.WanderHz * t);
        if (o.SnrDb > 0)
            v += noise(random);
        samples[i] = static_cast<float>(v);
    }
    return samples;
}

std::int64_t RowLine(bool pal, std::int64_t firstLine, std::int32_t row) {
    if (pal)
        return firstLine + row;
    return firstLine + row / 2 + (row % 2) * 263;
}

SourceImage IdealImage(const CaptureSignalOptions& o, std::int64_t firstLine, double rate) {
    // A row spans 64 us in both systems: 1135 samples at 17734475 Hz. An NTSC line lasts about
    // 63.56 us, so its rows run slightly into the following line.
    const auto width = static_cast<std::int32_t>(std::lround(64 * Us * rate));
    const std::int32_t height = o.Pal ? 312 : 525;
    SourceImage image(width, height);
    const Composite composite(o);
    // Blanking lands on code 68 and the 100 % level on 218; sync tips come to about 4 in PAL and 8
    // in NTSC.
    const double scale = 150 / SystemOf(o.Pal).Scale;
    for (std::int32_t row = 0; row < height; ++row) {
        // These are signal times passed directly to Composite, so clock offset, wobble, StartLines
        // and the level faults have no effect on the image.
        const double start = static_cast<double>(RowLine(o.Pal, firstLine, row)) * LineSeconds(o.Pal);
        std::uint8_t* out = image.Row(row);
        for (std::int32_t k = 0; k < width; ++k) {
            const double code = 68 + composite.At(start + k / rate) * scale;
            out[k] = static_cast<std::uint8_t>(std::clamp(std::lround(code), 0L, 255L));
        }
    }
    return image;
}

std::vector<float> QuantiseTo8Bits(const std::vector<float>& volts) {
    std::vector<float> codes(volts.size());
    std::transform(volts.begin(), volts.end(), codes.begin(), [](float v) {
        // Blanking at 0 V becomes code 80, and the results are whole numbers held as floats.
        return static_cast<float>(std::clamp(std::round(80 + v / 0.005), 0.0, 255.0));
    });
    return codes;
}

} // namespace chromaloom::testing
