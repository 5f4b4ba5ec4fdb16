#include "line_timing.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

namespace {

// Line syncs in a row, each within this fraction of the nominal period of the
// last, lock the flywheel: captures' clocks are off by at most hundreds of ppm,
// and the other system's lines differ by 0.7 %.
constexpr int LockRun = 8;
constexpr double LockTolerance = 0.004;
// A pulse counts as a line's sync when its edge lies this close to the prediction.
constexpr double GateSeconds = 1.0e-6;
// How fast the followed period moves towards each measured spacing, and how
// far from nominal it may go (a tape's speed errs by a few tenths of a percent).
constexpr double PeriodSmoothing = 1.0 / 8;
constexpr double MaxPeriodChange = 0.01;
// Predicted lines in a row after which the lines are taken as lost.
constexpr int MaxMisses = 16;
// Line syncs in a row at a new place that move the lines there.
constexpr int RephaseRun = 3;
// Lines given before the first locking run: more than lie between a field's
// first broad pulse and the first line sync after its interval (PAL 6, NTSC 7).
constexpr int LinesBeforeRun = 16;

} // namespace

namespace {

// A line whose 0H is the start of `pulse`.
TimedLine LineAt(const SyncPulse& pulse) {
    TimedLine line;
    line.Start = pulse.Start;
    line.EdgeSlice = pulse.StartSlice;
    line.EdgeSlope = pulse.StartSlope;
    return line;
}

} // namespace

Flywheel::Flywheel(double inputRate, double nominalPeriod)
    : rate_(inputRate), nominal_(nominalPeriod), gate_(GateSeconds * inputRate) {}

void Flywheel::Place(TimedLine line, std::vector<TimedLine>& lines) {
    current_.Period = period_;
    lines.push_back(current_);
    current_ = line;
}

// Whether a pulse cut by the capture's start is a broad pulse if it began at
// `start` (no later than the cut pulse's start): its end and class tell, its
// start cannot.
bool Flywheel::BroadFrom(const SyncPulse& cut, double start) const {
    return start <= cut.Start + gate_ && ClassifyPulse((cut.End - start) / rate_) == PulseClass::Broad;
}

// The lines before `first` (the first run's first line sync), latest first
// placed a followed period before the line after it, back to the capture's
// start. A line whose sync was seen takes that
// pulse's start; one whose edge lies before the first sample or too close to
// it to be placed (a capture that starts at its broad pulse) keeps the start
// the following lines predict, while the cut pulse's end still tells that a
// broad pulse begins there.
std::vector<TimedLine> Flywheel::LinesBefore(double first) const {
    std::vector<TimedLine> early;
    double next = first;
    for (int n = 0; n < LinesBeforeRun; ++n) {
        TimedLine line;
        line.Start = next - period_;
        line.Flywheeled = true;
        const double middle = line.Start + period_ / 2;
        if (middle < -gate_)
            break;
        for (const SyncPulse& pulse : recent_) {
            if (pulse.Cut) {
                line.BroadAtStart = line.BroadAtStart || BroadFrom(pulse, line.Start);
                line.BroadAtMiddle = line.BroadAtMiddle || BroadFrom(pulse, middle);
                continue;
            }
            const PulseClass kind = ClassifyPulse((pulse.End - pulse.Start) / rate_);
            if (kind == PulseClass::Other)
                continue;
            if (std::abs(pulse.Start - line.Start) <= gate_) {
                line.Start = pulse.Start;
                line.EdgeSlice = pulse.StartSlice;
                line.EdgeSlope = pulse.StartSlope;
                line.Flywheeled = false;
                line.LineSync = kind == PulseClass::LineSync;
                line.BroadAtStart = kind == PulseClass::Broad;
            } else if (kind == PulseClass::Broad && std::abs(pulse.Start - middle) <= gate_) {
                line.BroadAtMiddle = true;
            }
        }
        // A line that begins before the capture is only of use for the broad
        // pulse in its middle, which tells the next field's parity.
        if (line.Start < -gate_ && !line.BroadAtMiddle)
            break;
        early.push_back(line);
        next = line.Start;
    }
    std::reverse(early.begin(), early.end());
    return early;
}

void Flywheel::Search(const SyncPulse& pulse, PulseClass kind, std::vector<TimedLine>& lines) {
    if (!started_) {
        recent_.push_back(pulse);
        while (recent_.front().Start < pulse.Start - (LinesBeforeRun + LockRun + 1) * nominal_)
            recent_.pop_front();
    }
    if (kind != PulseClass::LineSync || pulse.Cut)
        return;
    if (!run_.empty()) {
        const double spacing = pulse.Start - run_.back().Start;
        if (std::abs(spacing - nominal_) > LockTolerance * nominal_)
            run_.clear();
    }
    run_.push_back(pulse);
    if (static_cast<int>(run_.size()) < LockRun)
        return;
    locked_ = true;
    misses_ = 0;
    period_ = (run_.back().Start - run_.front().Start) / (LockRun - 1);
    std::vector<TimedLine> found = started_ ? std::vector<TimedLine>{} : LinesBefore(run_.front().Start);
    for (const SyncPulse& sync : run_) {
        TimedLine line = LineAt(sync);
        line.LineSync = true;
        found.push_back(line);
    }
    found.front().AfterGap = true;
    current_ = found.front();
    for (std::size_t i = 1; i < found.size(); ++i)
        Place(found[i], lines);
    lastMeasured_ = run_.back().Start;
    run_.clear();
    started_ = true;
    recent_.clear();
}

// A line sync away from where the lines are expected: a false pulse, or the
// first of the lines after a jump in timing (a head switch, an edit). When
// RephaseRun of them follow one another at the line period with no expected
// sync between, the lines have moved: carry on from the new place, the line
// count unbroken.
void Flywheel::Stray(const SyncPulse& pulse, std::vector<TimedLine>& lines) {
    const double start = pulse.Start;
    if (!strays_.empty() && std::abs(start - strays_.back().Start - period_) > LockTolerance * nominal_)
        strays_.clear();
    strays_.push_back(pulse);
    if (static_cast<int>(strays_.size()) < RephaseRun)
        return;
    strays_.clear();
    const double count = std::round((start - current_.Start) / period_);
    if (count < 0)
        return;
    TimedLine line = LineAt(pulse);
    line.LineSync = true;
    if (count >= 1)
        Place(line, lines);
    else
        current_ = line;
    lastMeasured_ = start;
    misses_ = 0;
}

void Flywheel::Process(std::span<const SyncPulse> pulses, double settled, std::vector<TimedLine>& lines) {
    auto predict = [&] {
        TimedLine line;
        line.Start = current_.Start + period_;
        line.Flywheeled = true;
        Place(line, lines);
        if (++misses_ > MaxMisses) {
            locked_ = false;
            current_.Period = period_;
            lines.push_back(current_);
        }
    };
    for (const SyncPulse& pulse : pulses) {
        const PulseClass kind = ClassifyPulse((pulse.End - pulse.Start) / rate_);
        while (locked_ && pulse.Start > current_.Start + period_ + gate_)
            predict();
        if (!locked_) {
            Search(pulse, kind, lines);
            continue;
        }
        if (kind == PulseClass::Other)
            continue;
        const double predicted = current_.Start + period_;
        if (std::abs(pulse.Start - predicted) <= gate_) {
            const double count = std::round((pulse.Start - lastMeasured_) / period_);
            if (count >= 1)
                period_ = std::clamp(period_ + PeriodSmoothing * ((pulse.Start - lastMeasured_) / count - period_),
                                     (1 - MaxPeriodChange) * nominal_, (1 + MaxPeriodChange) * nominal_);
            lastMeasured_ = pulse.Start;
            misses_ = 0;
            strays_.clear();
            TimedLine line = LineAt(pulse);
            line.LineSync = kind == PulseClass::LineSync;
            line.BroadAtStart = kind == PulseClass::Broad;
            Place(line, lines);
        } else if (kind == PulseClass::Broad && std::abs(pulse.Start - (current_.Start + period_ / 2)) <= gate_) {
            current_.BroadAtMiddle = true;
        } else if (kind == PulseClass::LineSync) {
            Stray(pulse, lines);
        }
    }
    while (locked_ && current_.Start + period_ + gate_ < settled)
        predict();
}

void Flywheel::Flush(std::vector<TimedLine>& lines) {
    if (!locked_)
        return;
    locked_ = false;
    current_.Period = period_;
    lines.push_back(current_);
}

} // namespace chromaloom
