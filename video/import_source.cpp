#include "import_source.h"

#include <algorithm>

namespace chromaloom {

ImportSource::ImportSource(SampleSource& samples, const ImportOptions& options)
    : samples_(samples), importer_(samples, options) {}

double ImportSource::FractionRead() const {
    const auto length = samples_.Length();
    if (!length || *length <= 0)
        return -1;
    return std::clamp(double(importer_.SamplesRead()) / double(*length), 0.0, 1.0);
}

} // namespace chromaloom
