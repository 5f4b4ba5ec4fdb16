/*
 * Keeps a fixed table of sampling rates and matches a measured rate to the closest entry by
 * relative error, so the tolerance scales with the rate. The table is constant and has static
 * storage, so the span and pointers handed out stay valid. Rates are also put into words here for
 * messages.
 */
#include "common_rates.h"

#include <cmath>
#include <cstdio>

namespace chromaloom {

namespace {

constexpr double NtscSubcarrier = 315e6 / 88;
constexpr double PalSubcarrier = 4433618.75;

// Keep these in ascending order, as the header promises callers; the search below does not depend
// on it.
constexpr CommonRate Rates[] = {
    {10e6, "10 MHz"},
    {13.5e6, "13.5 MHz, the studio rate"},
    {4 * NtscSubcarrier, "four times the NTSC subcarrier"},
    {4 * PalSubcarrier, "four times the PAL subcarrier"},
    {20e6, "20 MHz"},
    {25e6, "25 MHz"},
    {27e6, "27 MHz, twice the studio rate"},
    {8 * NtscSubcarrier, "eight times the NTSC subcarrier"},
    {8 * PalSubcarrier, "eight times the PAL subcarrier"},
    {10 * NtscSubcarrier, "ten times the NTSC subcarrier"},
    {40e6, "40 MHz"},
    {50e6, "50 MHz"},
    {54e6, "54 MHz, four times the studio rate"},
    {56e6, "56 MHz"},
    {16 * NtscSubcarrier, "sixteen times the NTSC subcarrier"},
    {16 * PalSubcarrier, "sixteen times the PAL subcarrier"},
    {80e6, "80 MHz"},
    {100e6, "100 MHz"},
    {125e6, "125 MHz"},
    {250e6, "250 MHz"},
    {500e6, "500 MHz"},
    {1e9, "1 GHz"},
};

} // namespace

std::span<const CommonRate> CommonRates() {
    return Rates;
}

const CommonRate* NearestCommonRate(double rate) {
    const CommonRate* nearest = nullptr;
    // Starts at the tolerance, 1e-4, and shrinks with each match, so one variable serves as both
    // limit and best so far. At 40 MHz it admits 4 kHz either way.
    double off = CommonRateTolerancePpm * 1e-6;
    for (const CommonRate& common : Rates) {
        const double here = std::abs(rate / common.Hz - 1);
        if (here <= off) {
            off = here;
            nearest = &common;
        }
    }
    return nearest;
}

std::string RateText(double rate) {
    char text[64];
    // A fraction under half a millihertz would print as ".000", so it is dropped.
    if (std::abs(rate - std::round(rate)) < 5e-4)
        std::snprintf(text, sizeof text, "%.0f Hz", rate);
    else
        std::snprintf(text, sizeof text, "%.3f Hz", rate);
    return text;
}

} // namespace chromaloom
