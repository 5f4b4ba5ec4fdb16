#pragma once

#include "images.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace chromaloom::testing {

// A continuous capture of composite colour bars (or one flat colour), as a card sampling at its own
// clock would record it: floats in volts, blanking at 0, sync tip at -0.3 V
// (PAL) or -40 IRE (NTSC), with the whole field structure (equalising and
// broad pulses on both fields). Every edge is a raised-cosine step, so the
// signal stays within the video band and its exact value at any instant is
// known, which is what the ideal line-locked image is cut from.
//
// Time: the signal's own time is 0 at 0H of the capture's line 0 (frame line
// FirstLine). Sample i is taken at signal time
//   StartLines * H + i / (Rate * (1 + ClockOffsetPpm / 1e6)) + wobble,
// where the wobble is WobbleSeconds * sin(2 pi WobbleHz * i / trueRate): a
// timebase that drifts slowly back and forth, as a tape's does.
struct CaptureSignalOptions {
    bool Pal = true;
    double Rate = 28636363;     // the capture's nominal rate, samples per second
    double Seconds = 0.1;       // capture length
    int FirstLine = 620;        // frame line (PAL 1..625, NTSC 1..525) of line 0
    double StartLines = 0.37;   // how far into line 0 the first sample lies, in lines
    double ClockOffsetPpm = 0;  // positive: more samples per line than nominal
    double WobbleSeconds = 0;   // peak timebase displacement
    double WobbleHz = 3;
    double SnrDb = 0;           // 0 for none; else 20 log10(0.7 V or 100 IRE / noise RMS)
    std::uint64_t Seed = 1;
    // Level faults of the capture chain, in the capture's own time: mains hum
    // and a slow wander of the DC level added, and a gain that swings about 1
    // (a card's gain control breathing), applied to the signal around 0 V.
    double HumVolts = 0, HumHz = 50;
    double WanderVolts = 0, WanderHz = 0.7;
    double GainSwing = 0, GainHz = 15; // peak deviation of the gain from 1
    // The picture: the bars, or where set one colour over the whole active
    // line, as R', G', B' from 0 to 1.
    std::optional<std::array<double, 3>> FlatRgb;
    std::vector<std::int64_t> DroppedSyncs; // lines (from 0) whose line sync is left out
    std::vector<std::int64_t> FalseSyncs;   // lines with a sync-deep pulse 30 us into the picture
};

// The samples of the whole capture.
std::vector<float> MakeCapture(const CaptureSignalOptions& options);

// The line period in seconds, and the frame line (1-based) of capture line `line`.
double LineSeconds(bool pal);
int FrameLine(const CaptureSignalOptions& options, std::int64_t line);

// The input position (fractional sample index) of 0H of capture line `line`.
double LineStartPosition(const CaptureSignalOptions& options, std::int64_t line);

// The ideal line-locked image whose row 0 is capture line `firstLine`, its
// codes mapped from the noise-free signal as CAPTURES.md lays out the levels: PAL one
// field of 312 consecutive lines, NTSC one frame of 525 rows with the second
// field's lines (263 further on) woven between the first's.
SourceImage IdealImage(const CaptureSignalOptions& options, std::int64_t firstLine, double rate);
// The capture line held by row `row` of such an image.
std::int64_t RowLine(bool pal, std::int64_t firstLine, std::int32_t row);

// An 8-bit card's view of the capture: volts to codes at 5 mV a code with the
// sync tip near code 20 and white near 220, rounded and clipped.
std::vector<float> QuantiseTo8Bits(const std::vector<float>& volts);

} // namespace chromaloom::testing
