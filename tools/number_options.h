#pragma once

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <string>

namespace chromaloom {

// "MIN to MAX", as the validators below show a range.
std::string RangeText(std::int64_t min, std::int64_t max);

// Strict decimal integers within [min, max]: an optional minus sign and
// digits, nothing else ("15e6" and "0x10" are refused). `unit` follows the
// range in messages and help; `shown` replaces the range where a limit
// depends on another option.
CLI::Validator IntegerIn(std::int64_t min, std::int64_t max, const std::string& unit = "",
                         const std::string& shown = "");

// A capture's sampling rate in Hz: plain decimal digits with an optional
// fraction (28636363.636), within the rates the import takes, which the help
// shows.
CLI::Validator CaptureRate();

// The value of a text one of the validators above has accepted.
template <typename Number>
Number Parsed(const std::string& text) {
    Number value{};
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace chromaloom
