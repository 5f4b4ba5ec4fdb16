/*
 * Holds lines in a queue until enough later ones have come, then gives them out in order with
 * median levels. Add queues a line and releases from the front while Ready allows; Flush gives out
 * the rest with whatever neighbours they have.
 */
#include "level_smoother.h"

#include "levels.h"

#include <array>
#include <cstddef>

namespace chromaloom {

namespace {

constexpr std::size_t Reach = 4;     // measured lines either side
constexpr std::size_t MaxLines = 16; // lines either side looked at

} // namespace

bool LevelSmoother::Ready(std::size_t index) const {
    std::size_t measured = 0;
    for (std::size_t k = index + 1; k < held_.size(); ++k) {
        if (held_[k].AfterGap || k - index >= MaxLines)
            return true;
        measured += held_[k].LevelsMeasured;
        if (measured == Reach)
            return true;
    }
    return false;
}

void LevelSmoother::Give(std::size_t index, std::vector<TimedLine>& out) {
    // Only the copy gets the medians: the queue keeps the levels as they came, so later lines
    // never take medians of medians.
    TimedLine line = held_[index];
    std::array<double, 2 * Reach + 1> tips{}, blanks{};
    std::size_t n = 0;
    auto take = [&](const TimedLine& measured) {
        tips[n] = measured.Levels.SyncTip;
        blanks[n] = measured.Levels.Blanking;
        ++n;
    };
    if (line.LevelsMeasured)
        take(line);
    for (std::size_t step = 1, taken = 0; step <= MaxLines && step <= index && taken < Reach; ++step) {
        // AfterGap marks the first line after a gap, so the backward search tests the nearer line
        // of each pair, the forward search the farther.
        if (held_[index - step + 1].AfterGap)
            break;
        if (held_[index - step].LevelsMeasured) {
            take(held_[index - step]);
            ++taken;
        }
    }
    for (std::size_t step = 1, taken = 0; step <= MaxLines && index + step < held_.size() && taken < Reach; ++step) {
        if (held_[index + step].AfterGap)
            break;
        if (held_[index + step].LevelsMeasured) {
            take(held_[index + step]);
            ++taken;
        }
    }
    // With nothing measured in reach, the line keeps its own levels.
    if (n > 0)
        line.Levels = {MedianOf(tips.data(), n), MedianOf(blanks.data(), n)};
    out.push_back(line);
}

void LevelSmoother::Add(const TimedLine& line, std::vector<TimedLine>& out) {
    held_.push_back(line);
    while (given_ < held_.size() && Ready(given_)) {
        Give(given_, out);
        ++given_;
    }
    // Give looks back sixteen lines at most; given_ drops with each removal to stay on the same
    // line.
    while (given_ > MaxLines) {
        held_.pop_front();
        --given_;
    }
}

void LevelSmoother::Flush(std::vector<TimedLine>& out) {
    for (; given_ < held_.size(); ++given_)
        Give(given_, out);
}

} // namespace chromaloom
