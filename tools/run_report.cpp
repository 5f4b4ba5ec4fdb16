/*
 * Starts each message with the program's name and keeps to standard error, so a video on standard
 * output stays unmixed.
 */
#include "run_report.h"

#include <cstdio>

namespace chromaloom {

void PrintReport(const char* program, const std::string& input, const ImportReport& report) {
    std::fprintf(stderr, "%s: %s: %s\n", program, input.c_str(), ReportText(report).c_str());
    for (const std::string& warning : report.Warnings)
        std::fprintf(stderr, "%s: warning: %s\n", program, warning.c_str());
}

} // namespace chromaloom
