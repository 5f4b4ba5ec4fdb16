#pragma once

#include "decode_options.h"

namespace chromaloom {

// Decodes the job's capture into its video or folder of images. Returns the
// exit status: 0 when done, 1 on a failure (reported on stderr), 128 + the
// signal's number when a signal stopped it (what was written is kept whole).
int DecodeCapture(const DecodeJob& job);

} // namespace chromaloom
