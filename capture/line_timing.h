#pragma once

#include "pulse_classes.h"
#include "sample_source.h"
#include "sync_slicer.h"

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace chromaloom {

// One line as the flywheel places it.
struct TimedLine {
    double Start = 0;           // 0H, input position
    double Period = 0;          // input samples per line, as followed here
    bool Flywheeled = false;    // no believable pulse at 0H: the start is predicted
    bool LineSync = false;      // a normal line sync at 0H, so its porch and tip can be measured
    bool BroadAtStart = false;  // a broad pulse begins at 0H
    bool BroadAtMiddle = false; // a broad pulse begins half a line after 0H
    bool AfterGap = false;      // first line after the flywheel lost the lines and found them again
    // The line's sync tip and blanking: measured on its own tip and porch
    // where LevelsMeasured, then steadied across its neighbours; the levels
    // followed up to it where it has no line sync to measure.
    SignalLevels Levels;
    bool LevelsMeasured = false;
    // Where Start was sliced on its sync's falling edge (SyncPulse's
    // StartSlice and StartSlope; slope 0 for a predicted start).
    double EdgeSlice = 0, EdgeSlope = 0;
};

// Follows the line starts through a stream of sync pulses. It locks on a run
// of line syncs at the nominal spacing, then predicts each 0H from the last
// one and the line period it follows. A pulse that begins near the prediction
// gives that line's 0H exactly as measured, so real line-by-line timing
// changes (tape wobble) pass straight through, and nudges the period; a line
// without one (sync missing, too noisy, or a false pulse instead) takes the
// prediction and is counted. Pulses half a line off are the vertical
// interval's; any other pulse is ignored, unless line syncs keep coming at a
// new place, which the lines then follow. After many predicted lines in a row
// the flywheel lets go and searches afresh.
//
// When it first locks, the flywheel also gives the lines before its run back
// to the capture's first sample (position 0), from the pulses seen while it
// searched, so that a capture starting at a vertical interval loses no field.
class Flywheel {
public:
    Flywheel(double inputRate, double nominalPeriod);

    // Takes pulses in time order, then lets the lines run on up to `settled`
    // (before which every pulse has been given). Appends every line whose
    // successor is placed, so its flags and period are final.
    void Process(std::span<const SyncPulse> pulses, double settled, std::vector<TimedLine>& lines);

    // At the end of the capture: gives the line still held back, with the
    // period followed so far.
    void Flush(std::vector<TimedLine>& lines);

    bool Locked() const { return locked_; }
    // The 0H of the line still held back, or of the last one given.
    double Latest() const { return current_.Start; }

private:
    void Search(const SyncPulse& pulse, PulseClass kind, std::vector<TimedLine>& lines);
    void Place(TimedLine line, std::vector<TimedLine>& lines);
    void Stray(const SyncPulse& pulse, std::vector<TimedLine>& lines);
    std::vector<TimedLine> LinesBefore(double first) const;
    bool BroadFrom(const SyncPulse& cut, double start) const;

    double rate_, nominal_, gate_;
    bool locked_ = false;
    bool started_ = false;          // locked once: no more lines before the first run to give
    std::deque<SyncPulse> recent_;  // pulses seen while searching for the first lock
    std::vector<SyncPulse> run_;    // line syncs at the nominal spacing while searching
    std::vector<SyncPulse> strays_; // line syncs in a row away from the expected starts
    double period_ = 0;
    TimedLine current_;
    double lastMeasured_ = 0;
    int misses_ = 0;
};

} // namespace chromaloom
