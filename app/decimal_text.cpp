#include "decimal_text.h"

namespace chromaloom {

std::int32_t ParseDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && ((text[i] >= '\t' && text[i] <= '\r') || text[i] == ' '))
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // Unsigned arithmetic wraps where a signed accumulator would overflow.
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + std::uint32_t(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value); // modular since C++20
}

} // namespace chromaloom
