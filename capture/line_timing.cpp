#include "line_timing.h"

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
// How fast the followed period moves towards each measured spacing.
constexpr double PeriodSmoothing = 1.0 / 8;
// Predicted lines in a row after which the lines are taken as lost.
constexpr int MaxMisses = 16;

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
                period_ += PeriodSmoothing * ((pulse.Start - lastMeasured_) / count - period_);
            lastMeasured_ = pulse.Start;
            misses_ = 0;
            TimedLine line;
            line.Start = pulse.Start;
            line.LineSync = kind == PulseClass::LineSync;
            line.BroadAtStart = kind == PulseClass::Broad;
            Place(line, lines);
        } else if (kind == PulseClass::Broad && std::abs(pulse.Start - (current_.Start + period_ / 2)) <= gate_) {
            current_.BroadAtMiddle = true;
        }
    }
    while (locked_ && current_.Start + period_ + gate_ < settled)
        predict();
}

} // namespace chromaloom
