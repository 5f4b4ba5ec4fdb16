/*
 * Converts 128-bit sums to decimal text and back, one digit at a time.
 */
#include "import_totals.h"

#include <algorithm>
#include <stdexcept>

namespace chromaloom {

std::string ExactSumText(ExactSum sum) {
    const bool negative = sum < 0;
    // Digits of the magnitude from the low end, in unsigned arithmetic so the
    // most negative value needs no special case.
    __extension__ unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(sum) : sum;
    std::string digits;
    // Runs at least once, so that zero gives "0"; -120 builds up as "021-" before it is reversed.
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

ExactSum ParseExactSum(const std::string& text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t first = negative ? 1 : 0;
    // Turns away empty text and a lone minus. At most 37 digits, leading zeros included, keep the
    // value below 10^37, well inside the type's limit of about 1.7 x 10^38, so the loop cannot
    // overflow.
    if (text.size() == first || text.size() - first > 37)
        throw std::invalid_argument("not an exact sum: " + text);
    ExactSum value = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            throw std::invalid_argument("not an exact sum: " + text);
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

} // namespace chromaloom
