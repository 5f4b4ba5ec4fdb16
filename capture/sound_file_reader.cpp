/*
 * Opens a WAV or FLAC capture through libsndfile and hands its one channel out as floats. The
 * constructor settles format, rate and length or throws, so a finished reader holds an open handle
 * until its destructor closes it. Read and Seek share that handle and keep position_ in step with
 * it, so that error messages can name the sample.
 */
#include "sound_file_reader.h"

#include <sndfile.h>

#include <cmath>

namespace chromaloom {

namespace {

// The mask drops the sample encoding, so a WAV variant counts as wav whatever it stores.
std::string FormatNameOf(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        return "wav";
    case SF_FORMAT_FLAC:
        return "flac";
    default:
        return "";
    }
}

} // namespace

SoundFileReader::SoundFileReader(const std::string& path, std::optional<double> rate) : path_(path) {
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle to ask, libsndfile reports the failed open through a null one.
    if (file_ == nullptr)
        throw CaptureError("Cannot read " + path + " as WAV or FLAC: " + sf_strerror(nullptr));
    // From here the destructor does not run if the constructor throws.
    const auto fail = [&](const std::string& message) {
        sf_close(file_);
        file_ = nullptr;
        throw CaptureError(message);
    };
    seekable_ = info.seekable != 0;
    format_ = FormatNameOf(info.format);
    if (format_.empty())
        fail("The file is a sound file but neither WAV nor FLAC");
    // With one channel a frame is a sample, so libsndfile's frame counts serve as sample positions
    // below.
    if (info.channels != 1)
        fail("The file holds " + std::to_string(info.channels) +
             " channels; a capture is one channel of composite video");
    // Tested before the header, so a file whose header says 28636 opens when a rate is given and
    // is refused otherwise.
    if (rate) {
        rate_ = *rate;
    } else if (info.samplerate < MinTrustedHeaderRate) {
        fail("The header gives a rate of " + std::to_string(info.samplerate) +
             " Hz, a placeholder that no video capture runs at (FLAC cannot store a video rate); give the "
             "capture's real rate with --input-rate HZ");
    } else {
        rate_ = info.samplerate;
    }
    // SF_COUNT_MAX stands for an unknown length; length_ then stays empty.
    if (info.frames >= 0 && info.frames != SF_COUNT_MAX)
        length_ = info.frames;
    // Stored integers as they are, not scaled to -1...1.
    sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
}

SoundFileReader::~SoundFileReader() {
    if (file_ != nullptr)
        sf_close(file_);
}

std::size_t SoundFileReader::Read(std::span<float> out) {
    const sf_count_t got = sf_read_float(file_, out.data(), sf_count_t(out.size()));
    if (got <= 0) {
        // A count of 0 is both the end of the file and a failure; the handle's error state tells
        // them apart.
        if (sf_error(file_) != SF_ERR_NO_ERROR)
            throw CaptureError("Cannot read " + path_ + " after sample " + std::to_string(position_) + ": " +
                               sf_strerror(file_));
        return 0;
    }
    // Float files can store NaN or infinity. position_ has not moved yet, so with 1000 samples
    // read, index 5 is reported as sample 1005.
    for (sf_count_t i = 0; i < got; ++i)
        if (!std::isfinite(out[std::size_t(i)]))
            throw CaptureError("Sample " + std::to_string(position_ + i) + " is not a finite number");
    position_ += got;
    return std::size_t(got);
}

} // namespace chromaloom

namespace chromaloom {

bool SoundFileReader::Seek(std::int64_t position) {
    if (!seekable_)
        return false;
    if (sf_seek(file_, sf_count_t(position), SEEK_SET) < 0)
        throw CaptureError("Cannot seek to sample " + std::to_string(position) + " in " + path_ + ": " +
                           sf_strerror(file_));
    // Set after the seek succeeded, so a failed one leaves the count as it was.
    position_ = position;
    return true;
}

} // namespace chromaloom
