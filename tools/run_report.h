#pragma once

#include "import_report.h"

#include <string>

namespace chromaloom {

// Tells on standard error what a run made of `input`: the report's line,
// then each warning on its own line.
void PrintReport(const char* program, const std::string& input, const ImportReport& report);

} // namespace chromaloom
