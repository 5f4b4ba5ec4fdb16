#pragma once

#include "comb_decoder.h"
#include "image_pair.h"
#include "separation.h"
#include "settings.h"

#include <cstdint>

namespace chromaloom {

// What a decoding run tells the outside world as it goes: what happened, not
// what to do about it. Every call comes from the thread that called Colourise.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // The run has checked its settings and images and starts on the lines.
    // Not called when there is no source image at all.
    virtual void RunStarted() = 0;
    // Line `line` of a source of `height` rows is decoded, and so is every
    // line before it: called once for each decoded line, 3 to height - 4 (of
    // those, the rows asked for), in order, also when the lines are decoded
    // in parallel.
    virtual void LinesDone(std::int32_t line, std::int32_t height) = 0;
    // The run is over and the colour image holds all it will.
    virtual void RunFinished() = 0;
};

// The observer of a run nobody watches: it hears everything and does nothing.
struct UnwatchedRun final : RunObserver {
    void RunStarted() override {}
    void LinesDone(std::int32_t, std::int32_t) override {}
    void RunFinished() override {}
};

// Which implementation of the per-line stages to use. Both give the same bytes;
// the reference is the literal arithmetic, kept so that anyone can check a result.
enum class DecodePath { Fast, Reference };

// Rows [First, End) of an image.
struct RowRange {
    std::int32_t First = 0;
    std::int32_t End = INT32_MAX;
};

struct RunOptions {
    RunOptions(DecodePath path = DecodePath::Fast, unsigned threads = 0, ColourStage colour = ColourStage::Exact,
               RowRange rows = {})
        : Path(path), Threads(threads), Colour(colour), Rows(rows) {}
    DecodePath Path;
    unsigned Threads;   // lines decoded in parallel on the fast path; 0 means every core
    ColourStage Colour; // both paths give the same bytes for either stage
    // The rows wanted: lines outside them are not decoded, and their rows of
    // the colour image are left as they were. A line inside is decoded as in
    // a run over the whole image.
    RowRange Rows;
    // How luma and chroma are told apart; a comb decodes on one thread.
    Separation Separating = Separation::Filter;
    // The images before this one, for a frame comb (comb_decoder.h); those
    // of another size are not used.
    EarlierImages Before;
};

// The columns [First, End) a run writes on each line it decodes, besides the
// two marker pixels of the burst window; the same on both paths.
struct ColumnRange {
    std::int32_t First, End;
};
ColumnRange DecodedColumns(std::int32_t lineWidth);

// How a run went.
struct RunResult {
    // The fast path was asked for but cannot take these settings (saturation
    // or brightness outside 0 to 100, lines wider than it holds): the
    // reference decoded every line instead, the same bytes about 25 times
    // more slowly.
    bool FellBackToReference = false;
};

// One decoding run over the whole pair: decodes lines 3 to height - 4 of the
// source (those of `options.Rows`) into the colour image, marks the burst
// window, reports progress.
// Throws std::runtime_error("Invalid floating point operation") for a sampling
// rate of 0 with a non-empty source, before anything is changed or reported.
RunResult Colourise(const DecoderSettings& settings, ImagePair& pair, RunObserver& observer, RunOptions options = {});

} // namespace chromaloom
