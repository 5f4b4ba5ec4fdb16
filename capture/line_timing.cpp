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

} // namespace

Flywheel::Flywheel(double inputRate, double nominalPeriod)
    : rate_(inputRate), nominal_(nominalPeriod), gate_(GateSeconds * inputRate) {}

void Flywheel::Place(TimedLine line, std::vector<TimedLine>& lines) {
    current_.Period = period_;
    lines.push_back(current_);
    current_ = line;
}

void Flywheel::Search(const SyncPulse& pulse, PulseClass kind, std::vector<TimedLine>& lines) {
    if (kind != PulseClass::LineSync)
        return;
    if (!run_.empty()) {
        const double spacing = pulse.Start - run_.back();
        if (std::abs(spacing - nominal_) > LockTolerance * nominal_)
            run_.clear();
    }
    run_.push_back(pulse.Start);
    if (static_cast<int>(run_.size()) < LockRun)
        return;
    locked_ = true;
    misses_ = 0;
    period_ = (run_.back() - run_.front()) / (LockRun - 1);
    for (std::size_t i = 0; i < run_.size(); ++i) {
        TimedLine line;
        line.Start = run_[i];
        line.LineSync = true;
        line.AfterGap = i == 0;
        if (i == 0)
            current_ = line;
        else
            Place(line, lines);
    }
    lastMeasured_ = run_.back();
    run_.clear();
}

// A line sync away from where the lines are expected: a false pulse, or the
// first of the lines after a jump in timing (a head switch, an edit). When
// RephaseRun of them follow one another at the line period with no expected
// sync between, the lines have moved: carry on from the new place, the line
// count unbroken.
void Flywheel::Stray(double start, std::vector<TimedLine>& lines) {
    if (!strays_.empty() && std::abs(start - strays_.back() - period_) > LockTolerance * nominal_)
        strays_.clear();
    strays_.push_back(start);
    if (static_cast<int>(strays_.size()) < RephaseRun)
        return;
    strays_.clear();
    const double count = std::round((start - current_.Start) / period_);
    if (count < 0)
        return;
    TimedLine line;
    line.Start = start;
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
            TimedLine line;
            line.Start = pulse.Start;
            line.LineSync = kind == PulseClass::LineSync;
            line.BroadAtStart = kind == PulseClass::Broad;
            Place(line, lines);
        } else if (kind == PulseClass::Broad && std::abs(pulse.Start - (current_.Start + period_ / 2)) <= gate_) {
            current_.BroadAtMiddle = true;
        } else if (kind == PulseClass::LineSync) {
            Stray(pulse.Start, lines);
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
