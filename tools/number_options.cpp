#include "number_options.h"

namespace chromaloom {

CLI::Validator IntegerIn(std::int64_t min, std::int64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            std::int64_t value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value);
            if (text.empty() || ec != std::errc() || ptr != end)
                return "'" + text + "' is not a decimal integer";
            if (value < min || value > max)
                return "'" + text + "' is outside " + std::to_string(min) + " to " + std::to_string(max);
            return {};
        },
        "INT in [" + std::to_string(min) + " - " + std::to_string(max) + "]");
}

CLI::Validator CaptureRate() {
    constexpr double minRate = 1e5;
    constexpr double maxRate = 1e10;
    return CLI::Validator(
        [](std::string& text) -> std::string {
            double value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
            if (text.empty() || ec != std::errc() || ptr != end || text.front() == '-')
                return "'" + text + "' is not a rate in Hz (decimal digits, a fraction allowed)";
            if (!(value >= minRate && value <= maxRate))
                return "'" + text + "' Hz is not a capture's rate (100000 to 10000000000)";
            return {};
        },
        "HZ");
}

} // namespace chromaloom
