// The capture index's reader (what chromaloom-join reads from every part) on
// arbitrary text. It may refuse the text only with a std::runtime_error; an
// index it accepts is written out again and read back the same.
#include "capture_index.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    chromaloom::CaptureIndex index;
    try {
        index = chromaloom::ParseCaptureIndex(text, "capture.json");
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::string again = chromaloom::FormatCaptureIndex(index);
    if (chromaloom::FormatCaptureIndex(chromaloom::ParseCaptureIndex(again, "again")) != again)
        std::abort();
    return 0;
}
