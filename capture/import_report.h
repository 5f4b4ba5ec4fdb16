#pragma once

#include "import.h"

#include <cstdint>
#include <string>
#include <vector>

namespace chromaloom {

// What an import made of a capture, told when it ends: how much of the
// capture was read, how many images came of it and how many of those were
// filled in for lack of a picture, how much the line timing had to bridge,
// what was clipped, the capture clock's offset, and what was read past.
struct ImportReport {
    double SecondsRead = 0;
    std::int64_t Images = 0;
    std::int64_t ImagesFilled = 0;
    std::int64_t LinesFlywheeled = 0;
    std::int64_t SamplesClipped = 0;
    double ClockOffsetPpm = 0;
    std::vector<std::string> Warnings;

    void Add(const ImageRecord& record);
};

// The report in one line, for the end of a run: "10.00 s of capture read,
// 500 images (25 filled where no picture was found), ...".
std::string ReportText(const ImportReport& report);

// The warnings of `warnings` as the report lists them, each once, in input order.
std::vector<std::string> WarningTexts(std::vector<ReadWarning> warnings);

// Whether input position `position` lies in the range [from, to), `to` -1
// for the capture's end.
inline bool InRange(std::int64_t position, std::int64_t from, std::int64_t to) {
    return position >= from && (to < 0 || position < to);
}

// Why an image was filled, as capture.json says it.
inline constexpr const char* FilledReason = "no picture found: silence, noise or lost sync";

} // namespace chromaloom
