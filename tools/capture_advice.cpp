/*
 * Turns a failure into a message that names the command-line option to look at, and reports what
 * measuring a capture settled. WithOptionAdvice adds a hint only when a CaptureError blames a
 * setting; other failures go through FailureInWords. SettleAndTell passes its result on unchanged
 * and prints only when the measurement adds something.
 */
#include "capture_advice.h"

#include "out_of_memory.h"

#include <cstdio>

namespace chromaloom {

namespace {

std::string Advice(const CaptureError& error) {
    switch (error.Blamed()) {
    case CaptureSetting::None:
        return {};
    case CaptureSetting::Format:
        return error.Missing() ? "give it with --format" : "give the right one with --format";
    case CaptureSetting::InputRate:
        return error.Missing() ? "give it with --input-rate HZ" : "is --input-rate right?";
    case CaptureSetting::System:
        return "is --system right?";
    case CaptureSetting::Start:
        return "is --start right?";
    }
    // Reached only by a value that none of the cases lists, which then gets no advice.
    return {};
}

} // namespace

std::string WithOptionAdvice(const std::exception& error) {
    // The pointer form of the cast gives null for other exceptions instead of throwing.
    const auto* capture = dynamic_cast<const CaptureError*>(&error);
    const std::string advice = capture ? Advice(*capture) : std::string();
    return advice.empty() ? FailureInWords(error) : std::string(error.what()) + "; " + advice;
}

SettledReading SettleAndTell(const char* program, const std::string& input, const CaptureOptions& reading,
                             VideoSystem system, bool systemGiven) {
    // An assumed system is withheld, so SettleReading isn't told it as a fact.
    SettledReading settled = SettleReading(input, reading, systemGiven ? std::optional(system) : std::nullopt);
    // Worth a line when it found what was not known: the rate, or a system
    // other than the one the import would otherwise assume.
    if (const std::string text = MeasurementText(settled);
        !text.empty() && (settled.RateMeasured || (settled.SystemMeasured && settled.System != system)))
        std::fprintf(stderr, "%s: %s: %s\n", program, input.c_str(), text.c_str());
    return settled;
}

} // namespace chromaloom
