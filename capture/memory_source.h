/*
 * Serves a vector of samples through the SampleSource interface. One cursor, next_, carries the
 * reading: Read copies from it and advances it, and Seek places it. The stated levels and system
 * stay empty until State is called.
 */
#pragma once

#include "sample_source.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace chromaloom {

// A capture already in memory, read front to back like a file.
class MemorySource : public SampleSource {
public:
    MemorySource(std::vector<float> samples, double rate, std::string name = "memory")
        : samples_(std::move(samples)), rate_(rate), name_(std::move(name)) {}

    // Levels and system to report as stated, as a line-locked file would.
    void State(const SignalLevels& levels, VideoSystem system) {
        levels_ = levels;
        system_ = system;
    }

    double Rate() const override { return rate_; }
    std::size_t Read(std::span<float> out) override {
        // next_ never passes the sample count, so this unsigned subtraction cannot wrap. With 10
        // samples and next_ at 8, a span of 4 gets 2, and the call after it gets 0, which marks
        // the end.
        const std::size_t n = std::min(out.size(), samples_.size() - next_);
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(next_), n, out.begin());
        next_ += n;
        return n;
    }
    bool Seek(std::int64_t position) override {
        // The position just past the last sample is accepted; the next Read then returns 0.
        if (position < 0 || position > static_cast<std::int64_t>(samples_.size()))
            return false;
        next_ = static_cast<std::size_t>(position);
        return true;
    }
    std::optional<std::int64_t> Length() const override { return static_cast<std::int64_t>(samples_.size()); }
    std::optional<SignalLevels> StatedLevels() const override { return levels_; }
    std::optional<VideoSystem> StatedSystem() const override { return system_; }
    std::string FileName() const override { return name_; }
    std::string FormatName() const override { return "f32"; }

private:
    std::vector<float> samples_;
    std::size_t next_ = 0;
    double rate_;
    std::string name_;
    std::optional<SignalLevels> levels_;
    std::optional<VideoSystem> system_;
};

} // namespace chromaloom
