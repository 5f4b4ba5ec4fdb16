#pragma once

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <string>

namespace chromaloom {

// Strict decimal integers within [min, max]: "15e6" and "0x10" are refused.
CLI::Validator IntegerIn(std::int64_t min, std::int64_t max);

// A capture's sampling rate in Hz: plain decimal digits with an optional
// fraction (28636363.636), from 100 kHz to 10 GHz.
CLI::Validator CaptureRate();

// The value of a text one of the validators above has accepted.
template <typename Number>
Number Parsed(const std::string& text) {
    Number value{};
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace chromaloom
