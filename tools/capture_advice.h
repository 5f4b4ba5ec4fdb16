#pragma once

#include "settle_reading.h"

#include <exception>
#include <string>

namespace chromaloom {

// The message of a failure, and where a capture's error blames a setting,
// the option that gives it: "...; is --input-rate right?".
std::string WithOptionAdvice(const std::exception& error);

// Settles how a capture is read (SettleReading) from the command line's
// format, rate and, where `systemGiven`, system (else `system` is the one
// assumed); says on standard error what the measurement settled, where it
// found a rate or another system, as "PROGRAM: INPUT: measured ...".
SettledReading SettleAndTell(const char* program, const std::string& input, const CaptureOptions& reading,
                             VideoSystem system, bool systemGiven);

} // namespace chromaloom
