#pragma once

#include "fields.h"
#include "level_smoother.h"
#include "levels.h"
#include "line_smoother.h"
#include "line_timing.h"
#include "sample_window.h"
#include "sync_slicer.h"
#include "video_timing.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace chromaloom {

// From samples to numbered lines: sync slicing at a level that follows the
// measured sync tip and blanking, the flywheel, each line's levels measured
// on its own tip and porch, steadying of starts and levels, and field
// numbering, fed a stretch of samples at a time. It says how far back in
// the input it may still reach, so that the window can shed the rest.
class LineFinder {
public:
    // `stated`: levels the file states, taken instead of measured ones.
    // `reach`: input samples a row's interpolation reaches either side of it.
    LineFinder(double inputRate, const VideoTiming& timing, std::optional<SignalLevels> stated, int reach);

    // Whether the first levels are set and slicing has begun.
    bool Started() const { return slicer_.has_value(); }
    // Sets the first levels from the first samples held (from input position
    // `first`) and begins slicing there; Flat() tells when they show no sync.
    void Start(std::span<const float> samples, std::int64_t first);

    // Slices the window's samples from where it stopped up to input position
    // `upTo`, half a line at a time, and appends the lines no later line can change to `released`;
    // `ended`: the input ends at `upTo`, and every line still held goes.
    void Process(const SampleWindow& window, std::int64_t upTo, bool ended, std::vector<NumberedLine>& released);

    // The oldest input position a later Process or a line still held may reach.
    std::int64_t OldestNeeded() const;
    // The input position up to which samples have been sliced.
    std::int64_t Sliced() const { return sliced_; }

    bool EverLocked() const { return everLocked_; }
    // Whether the line timing holds its lock now.
    bool Locked() const { return wheel_.Locked(); }
    bool EverNumbered() const { return fields_.Numbered() || everNumbered_; }
    bool Flat() const { return flat_; }
    // Starts of the pulses of sync depth seen before the lines were first
    // found, for saying why they were not.
    const std::vector<double>& SearchPulses() const { return searchPulses_; }

private:
    void GuessAgain(std::span<const float> recent);
    // Gives `line` its levels: measured where it has a line sync, else those followed.
    void Level(TimedLine& line, std::span<const float> samples, std::int64_t samplesStart);
    // Steadies the levels, then the starts, of `lines` and numbers those that
    // come out; `flush`: every line held goes.
    void Pass(const std::vector<TimedLine>& lines, bool flush, std::vector<NumberedLine>& released);

    double rate_, nominalPeriod_;
    std::optional<SignalLevels> stated_;
    std::optional<SyncSlicer> slicer_;
    std::optional<LevelTracker> levels_;
    Flywheel wheel_;
    LineSmoother smoother_;
    LevelSmoother levelSmoother_;
    FieldTracker fields_;
    int reach_;
    std::int64_t guessSpan_; // input samples the levels are guessed from
    std::int64_t sliced_ = 0;
    std::int64_t guessedAt_ = 0; // where the samples of the last guess ended
    bool everLocked_ = false, everNumbered_ = false, flat_ = false;
    std::vector<double> searchPulses_;
    std::vector<SyncPulse> pulses_;
    std::vector<TimedLine> lines_, smoothed_, levelled_;
};

} // namespace chromaloom
