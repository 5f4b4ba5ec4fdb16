/*
 * Builds the CLI11 validators that check numeric options as text. Each returns an empty string to
 * accept and a message to refuse, and leaves the text unchanged, so callers convert it afterwards.
 */
#include "number_options.h"

#include "open_capture.h"

namespace chromaloom {

std::string RangeText(std::int64_t min, std::int64_t max) {
    return std::to_string(min) + " to " + std::to_string(max);
}

CLI::Validator IntegerIn(std::int64_t min, std::int64_t max, const std::string& unit, const std::string& shown) {
    const std::string range = shown.empty() ? RangeText(min, max) + unit : shown;
    // The limits and range text are captured by value because the validator outlives this call.
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            std::int64_t value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value);
            // Leftover characters mean the text is no integer: "15e6" stops at the "e".
            if (text.empty() || ptr != end || ec == std::errc::invalid_argument)
                return "'" + text + "' is not a decimal integer";
            // Digits too long for 64 bits also land here, reported as out of range rather than as
            // malformed.
            if (ec != std::errc() || value < min || value > max)
                return text + " is outside the accepted range, " + range;
            return {};
        },
        range);
}

CLI::Validator CaptureRate() {
    const std::string range = RangeText(std::int64_t(MinInputRate), std::int64_t(MaxInputRate)) + " Hz";
    return CLI::Validator(
        [range](std::string& text) -> std::string {
            double value = 0;
            const char* end = text.data() + text.size();
            // The fixed format takes no exponent, so "2.8e7" stops at the "e" and is refused.
            const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
            if (text.empty() || ec != std::errc() || ptr != end || text.front() == '-')
                return "'" + text + "' is not a rate in Hz (decimal digits, a fraction allowed)";
            // Written as a negated range so that "nan", which from_chars accepts, fails too.
            if (!(value >= MinInputRate && value <= MaxInputRate))
                return "'" + text + "' Hz is not a capture's rate (" + range + ")";
            return {};
        },
        range);
}

} // namespace chromaloom
