#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace chromaloom {

// The K-th of N parts of a capture (K from 1): the half-open range of input
// positions whose images it holds, by each image's row-0 0H. The first part
// also holds a row 0 that starts just before the capture's first sample.
struct CapturePart {
    std::int64_t Index = 1; // K
    std::int64_t Count = 1; // N
    std::int64_t FirstSample = 0;
    std::int64_t EndSample = 0;
};

// Part `index` of `count` of a capture of `length` samples: the capture cut
// at length * k / count, so the parts tile it whatever N.
CapturePart PartOf(std::int64_t index, std::int64_t count, std::int64_t length);

class SampleSource;
// `part`'s range in `source`, whose length must be known (a file, not a
// pipe); throws CaptureError otherwise.
CapturePart PartOfCapture(const SampleSource& source, const CapturePart& part);

// "K/N" from the command line; nothing when it is not two integers with
// 1 <= K <= N.
std::optional<CapturePart> ParsePartText(const std::string& text);

} // namespace chromaloom
