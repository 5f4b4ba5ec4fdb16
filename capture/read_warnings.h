#pragma once

#include <cstdint>
#include <string>

namespace chromaloom {

// "sample 331776 (0.011586 s)": an input position as warnings give it.
std::string SampleAt(std::int64_t position, double rate);

// "12288 samples (0.000429 s)": a stretch of the input.
std::string SamplesLasting(std::int64_t count, double rate);

} // namespace chromaloom
