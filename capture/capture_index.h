#pragma once

#include "capture_part.h"
#include "import.h"
#include "sample_source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chromaloom {

// The capture as it was read.
struct CaptureInput {
    std::string File;
    std::string Format; // "u8", "flac", "tbc", ...
    double Rate = 0;    // input samples per second
};

// One image of the folder: its file name there and what the import found.
struct IndexedImage {
    std::string File;
    ImageRecord Record;
};

// capture.json: the folder of images an import (or a video writer) produces.
struct CaptureIndex {
    VideoSystem System = VideoSystem::Pal;
    std::int32_t Rate = 0; // the images' sampling rate, Hz
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    CaptureInput Input;
    ImportSummary Summary;
    std::vector<IndexedImage> Images; // in capture order
    // For one part of a capture: which part, and what joining the parts
    // needs to give the index one run would (the exact sums behind the means,
    // and whether the levels are the file's own rather than measured).
    std::optional<CapturePart> Part;
    bool LevelsStated = false;
    // The input samples the images come from (a part's own range), and what
    // was read past or left undone (an interruption, damage, a file cut short).
    std::int64_t SamplesRead = 0;
    std::vector<std::string> Warnings;
};

// "000000.bmp", "000001.bmp", ...: six digits, more once the index needs them.
std::string ImageFileName(std::int64_t index);

// The index as the JSON text capture.json holds.
std::string FormatCaptureIndex(const CaptureIndex& index);
// Reads capture.json's text; throws std::runtime_error naming `name` and
// what is missing or malformed.
CaptureIndex ParseCaptureIndex(const std::string& text, const std::string& name);
// Throws when `folder` holds capture.json: an import, or a capture's images,
// that a new run into the folder would replace.
void CheckHoldsNoIndex(const std::string& folder);
// Throws when the capture `input` lies in `folder` under a name the run's
// images or index would take there ("000012.bmp", "capture.json").
void CheckHoldsNotInput(const std::string& folder, const std::string& input);
// Writes capture.json at `path` whole or not at all.
void SaveCaptureIndex(const CaptureIndex& index, const std::string& path);

} // namespace chromaloom
