#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace chromaloom {

// Row indexes are checked in the sanitizer build, which defines
// CHROMALOOM_CHECK_ROWS: a row outside its image or its working rows stops the
// program at once and names the row. The address sanitizer alone misses a
// row that lands inside another row's memory. Other builds check nothing.
inline void CheckRow([[maybe_unused]] std::int64_t row, [[maybe_unused]] std::int64_t rows) {
#ifdef CHROMALOOM_CHECK_ROWS
    if (row < 0 || row >= rows) {
        std::fprintf(stderr, "row %lld outside 0 to %lld\n", static_cast<long long>(row),
                     static_cast<long long>(rows) - 1);
        std::abort();
    }
#endif
}

} // namespace chromaloom
