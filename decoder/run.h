#pragma once

#include "image_pair.h"
#include "settings.h"

#include <string>

namespace chromaloom {

// What a decoding run tells the outside world while it works. The window shows
// these in its status bar, progress bar and menu; the command line on stderr.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void StatusText(const std::string& text) = 0;
    virtual void Progress(int position) = 0; // 0 to 100
    virtual void EnableSave() = 0;
    virtual void RepaintView() = 0;
};

// Which implementation of the per-line stages to use. Both give the same bytes;
// the reference is the literal arithmetic, kept so that anyone can check a result.
enum class DecodePath { Fast, Reference };

struct RunOptions {
    RunOptions(DecodePath path = DecodePath::Fast, unsigned threads = 0, ColourStage colour = ColourStage::Exact)
        : Path(path), Threads(threads), Colour(colour) {}
    DecodePath Path;
    unsigned Threads;   // lines decoded in parallel on the fast path; 0 means every core
    ColourStage Colour; // both paths give the same bytes for either stage
};

// One decoding run over the whole pair: decodes lines 3 to height - 4 of the
// source into the colour image, marks the burst window, reports progress.
// Throws std::runtime_error("Invalid floating point operation") for a sampling
// rate of 0 with a non-empty source, before anything is changed or reported.
// Progress is reported from the calling thread, line by line in order, also
// when the lines are decoded in parallel.
void Colourise(const DecoderSettings& settings, ImagePair& pair, RunObserver& observer, RunOptions options = {});

} // namespace chromaloom
