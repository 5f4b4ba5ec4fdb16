#pragma once

#include <cstdint>
#include <string_view>

namespace chromaloom {

// Reads a signed decimal number the way the settings dialog takes its texts:
// leading white space (tab to carriage return, space) skipped, one optional
// sign, then digits up to the first non-digit. The digits wrap modulo 2^32, so
// "2147483648" reads as -2147483648; a text without digits reads as 0.
std::int32_t ParseDecimal(std::string_view text);

} // namespace chromaloom
