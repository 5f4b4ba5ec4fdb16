#pragma once

#include <span>
#include <string>

namespace chromaloom {

// A sampling rate that capture cards, ADCs and encoders commonly run at.
struct CommonRate {
    double Hz;
    const char* Name; // "eight times the NTSC subcarrier", "40 MHz"
};

// How far a measured rate may lie from a common one and still be taken for
// it: a capture clock is off by tens of ppm, never by hundreds.
inline constexpr double CommonRateTolerancePpm = 100;

// The common rates, lowest first.
std::span<const CommonRate> CommonRates();

// The common rate within CommonRateTolerancePpm of `rate`, or null.
const CommonRate* NearestCommonRate(double rate);

// "28636363.636 Hz": a rate as messages give it, to the millihertz where it
// has a fraction.
std::string RateText(double rate);

} // namespace chromaloom
