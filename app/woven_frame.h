#pragma once

#include "images.h"

// Two fields woven into one frame: the first field's rows on the frame's even
// rows, the second's on the odd ones. Without a second field (its partner not
// at hand) each row of the first is shown twice. The fields are of one size.
chromaloom::ColourImage WovenFrame(const chromaloom::ColourImage& first, const chromaloom::ColourImage* second);
