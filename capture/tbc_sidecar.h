#pragma once

#include "sample_source.h"

#include <cstdint>
#include <istream>
#include <string>

namespace chromaloom {

// What a line-locked capture's sidecar (NAME.tbc.json) says about NAME.tbc.
struct TbcLayout {
    double SampleRate = 0;
    std::int32_t FieldWidth = 0;  // samples a line
    std::int32_t FieldHeight = 0; // lines a field
    std::int64_t Fields = 0;
    double Black16 = 0; // blanking, as a 16-bit code
    double White16 = 0; // 100 IRE or 0.7 V above blanking
    VideoSystem System = VideoSystem::Pal;
};

// Reads the sidecar's text and checks every value the reader relies on;
// throws CaptureError naming a missing or unbelievable key. `name` labels the
// messages. The text is read as a stream of events: the per-field objects are
// counted, not kept, keys the reader does not use are passed over, values
// nested deeper than any sidecar needs are refused before the reading
// descends, and values quoted in messages are cut short. A sidecar of a long
// capture, or a swollen or hostile one, takes no more memory than a short one.
TbcLayout ParseTbcSidecar(std::istream& text, const std::string& name);

} // namespace chromaloom
