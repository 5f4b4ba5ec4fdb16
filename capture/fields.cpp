#include "fields.h"

namespace chromaloom {

namespace {

// Lines held back: more than the NTSC interval's reach from its frame's first
// line to the end of its broad pulses (nine lines).
constexpr std::size_t HeldLines = 16;

} // namespace

FieldTracker::FieldTracker(const VideoTiming& timing) : timing_(timing) {}

int FieldTracker::Wrap(std::int64_t frameLine) const {
    const std::int64_t n = (frameLine - 1) % timing_.FrameLines;
    return static_cast<int>(n < 0 ? n + timing_.FrameLines : n) + 1;
}

// A run of broad pulses has ended: if it is whole, its first pulse numbers
// every line held.
void FieldTracker::Close() {
    const int pulses = runPulses_;
    runPulses_ = 0;
    if (pulses != timing_.BroadPulses || runFirst_ > held_.size())
        return;
    const bool pal = timing_.FrameLines == 625;
    const int first = pal ? (runFromMiddle_ ? 313 : 1) : (runFromMiddle_ ? 266 : 4);
    const std::int64_t firstIndex = static_cast<std::int64_t>(held_.size() - runFirst_);
    for (std::size_t i = 0; i < held_.size(); ++i)
        held_[i].FrameLine = Wrap(first + static_cast<std::int64_t>(i) - firstIndex);
    next_ = Wrap(held_.back().FrameLine + 1);
}

void FieldTracker::Add(const TimedLine& line, std::vector<NumberedLine>& released) {
    if (line.AfterGap) {
        next_ = 0;
        runPulses_ = 0;
    }
    held_.push_back({line, next_});
    if (next_ != 0)
        next_ = Wrap(next_ + 1);
    const int broad = int{line.BroadAtStart} + int{line.BroadAtMiddle};
    if (runPulses_ > 0)
        ++runFirst_;
    if (broad > 0) {
        if (runPulses_ == 0) {
            runFirst_ = 1;
            runFromMiddle_ = !line.BroadAtStart;
        }
        runPulses_ += broad;
    } else if (runPulses_ > 0) {
        Close();
    }
    while (held_.size() > HeldLines) {
        released.push_back(held_.front());
        held_.pop_front();
    }
}

void FieldTracker::Flush(std::vector<NumberedLine>& released) {
    released.insert(released.end(), held_.begin(), held_.end());
    held_.clear();
}

} // namespace chromaloom
