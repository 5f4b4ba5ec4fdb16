#pragma once

#include "raw_reader.h"

#include <optional>
#include <string>

namespace chromaloom {

// "u8", "s8", "u16", "s16" or "f32".
const char* EncodingName(RawEncoding encoding);

// The encoding the bytes of the raw capture at `path` fit clearly better
// than `stated`, judged from stretches spread over the file's first
// 256 MiB. Video is smooth from one sample to the next: bytes read with the
// wrong width or as floats they are not jump about like noise, and samples
// read with the wrong sign wrap from one end of the range to the other.
// Nothing when `stated` fits as well as any, when the bytes fit none
// (silence, noise), or when the file cannot be read twice (a pipe).
std::optional<RawEncoding> BetterEncoding(const std::string& path, RawEncoding stated);

} // namespace chromaloom
