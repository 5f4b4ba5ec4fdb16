/*
 * Sums up an import image by image and words the result. Add keeps the running totals, ReportText
 * makes one line of them, and WarningTexts orders the warnings and drops repeats.
 */
#include "import_report.h"

#include <algorithm>
#include <cstdio>

namespace chromaloom {

void ImportReport::Add(const ImageRecord& record) {
    ++Images;
    ImagesFilled += record.Filled ? 1 : 0;
    LinesFlywheeled += record.LinesFlywheeled;
    SamplesClipped += record.ClippedSamples;
}

std::string ReportText(const ImportReport& report) {
    // Only exactly 1 takes the singular, so none reads "0 images".
    const auto count = [](std::int64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    char seconds[64], clock[64];
    std::snprintf(seconds, sizeof seconds, "%.2f s of capture read", report.SecondsRead);
    // The plus flag shows the sign either way: 12.34 prints as +12.3 ppm.
    std::snprintf(clock, sizeof clock, "capture clock %+.1f ppm", report.ClockOffsetPpm);
    std::string text = std::string(seconds) + ", " + count(report.Images, "image", "images");
    if (report.ImagesFilled > 0)
        text += " (" + std::to_string(report.ImagesFilled) + " filled where no picture was found)";
    text += ", " + count(report.LinesFlywheeled, "line", "lines") + " bridged by the line timing, " +
            count(report.SamplesClipped, "sample", "samples") + " clipped, " + clock;
    if (!report.Warnings.empty())
        text += ", " + count(static_cast<std::int64_t>(report.Warnings.size()), "warning", "warnings");
    return text;
}

std::vector<std::string> WarningTexts(std::vector<ReadWarning> warnings) {
    // Stable, so that warnings at the same position keep the order they came in.
    std::stable_sort(warnings.begin(), warnings.end(),
                     [](const ReadWarning& a, const ReadWarning& b) { return a.Position < b.Position; });
    std::vector<std::string> texts;
    // A text keeps the place of its first occurrence: B at 5, A at 9 and B at 12 give B, A.
    for (const ReadWarning& warning : warnings)
        if (std::find(texts.begin(), texts.end(), warning.Text) == texts.end())
            texts.push_back(warning.Text);
    return texts;
}

} // namespace chromaloom
