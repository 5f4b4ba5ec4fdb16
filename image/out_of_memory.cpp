/*
 * Puts refused allocations into words for the user, with the size scaled to a readable unit.
 */
#include "out_of_memory.h"

#include <cstdio>

namespace chromaloom {

namespace {

std::string Amount(std::size_t bytes) {
    static constexpr const char* Units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double amount = double(bytes);
    int unit = 0;
    // Stops at the last unit however large the amount; 1536 bytes become 1.5 KiB.
    while (amount >= 1024 && unit < 4) {
        amount /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", amount, Units[unit]);
    return text;
}

} // namespace

OutOfMemory::OutOfMemory(const std::string& purpose, std::size_t bytes)
    : message_("out of memory: the system refused " + Amount(bytes) + " for " + purpose) {}

std::string FailureInWords(const std::exception& error) {
    // An OutOfMemory is a bad_alloc too, so it is excluded here to keep its fuller message.
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr && dynamic_cast<const OutOfMemory*>(&error) == nullptr)
        return "out of memory: the system refused memory the run needed";
    return error.what();
}

} // namespace chromaloom
