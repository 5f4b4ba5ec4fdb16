#pragma once

#include <string>
#include <string_view>

namespace chromaloom {

// The columns a string takes on a UTF-8 terminal: two for wide characters,
// none for combining marks. Bytes that are not valid UTF-8 and characters that
// a terminal would act on rather than show count as the '?' that SafeText puts
// in their place.
int DisplayWidth(std::string_view text);
std::string SafeText(std::string_view text);

// One line of a progress bar, "NAME PHASE [#####     ]  42%", fitted to a
// terminal `columns` wide: it never reaches the last column, so the terminal
// never wraps it. What does not fit goes in this order: the bar shrinks, the
// name loses its beginning ("...long_name.bmp"), then the name, the bar and
// the phase go; the percentage stays while four columns remain.
std::string ProgressLine(std::string_view name, std::string_view phase, int percent, int columns);

} // namespace chromaloom
