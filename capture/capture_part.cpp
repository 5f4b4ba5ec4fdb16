/*
 * Cuts a capture of known length into numbered parts and parses the "K/N" text that picks one;
 * parsing sets only the two numbers, and PartOfCapture then works out the sample range.
 */
#include "capture_part.h"

#include "sample_source.h"

#include <charconv>

namespace chromaloom {

namespace {

// length * k / count without overflow for any capture a file can hold.
std::int64_t Cut(std::int64_t length, std::int64_t k, std::int64_t count) {
    __extension__ typedef __int128 Wide;
    // Multiplied before dividing, rounding down: 10 samples in 3 parts cut at 0, 3, 6 and 10, each
    // part ending where the next starts.
    return static_cast<std::int64_t>(Wide{length} * k / count);
}

} // namespace

CapturePart PartOf(std::int64_t index, std::int64_t count, std::int64_t length) {
    return {index, count, Cut(length, index - 1, count), Cut(length, index, count)};
}

CapturePart PartOfCapture(const SampleSource& source, const CapturePart& part) {
    const auto length = source.Length();
    if (!length)
        throw CaptureError("a part of a capture is cut from its length, which a pipe does not tell: read it from a file");
    return PartOf(part.Index, part.Count, *length);
}

std::optional<CapturePart> ParsePartText(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    CapturePart part;
    const char* end = text.data() + text.size();
    const auto k = std::from_chars(text.data(), text.data() + slash, part.Index);
    const auto n = std::from_chars(text.data() + slash + 1, end, part.Count);
    // Both numbers must fill their side of the slash, so "1x/4" fails; Index >= 1 with Count >=
    // Index also keeps Cut's divisor above zero.
    if (k.ec != std::errc{} || k.ptr != text.data() + slash || n.ec != std::errc{} || n.ptr != end ||
        part.Index < 1 || part.Count < part.Index || slash == 0 || text[0] == '+')
        return std::nullopt;
    return part;
}

} // namespace chromaloom
