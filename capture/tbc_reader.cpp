/*
 * Joins the 16-bit fields of a .tbc file into one float stream, using the shape, rate and levels
 * its JSON sidecar gives. The constructor holds the file's size against the sidecar and settles
 * how many whole fields to read. Read draws on field_ and calls NextField when that is used up;
 * NextField stays one field ahead through LoadField, because what to keep of a field depends on
 * where the next one's vertical interval lies. A file cut short leaves a warning that TakeWarnings
 * hands over.
 */
#include "tbc_reader.h"

#include "field_joins.h"
#include "read_warnings.h"
#include "video_timing.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string_view>
#include <utility>

namespace chromaloom {

namespace {

[[noreturn]] void Fail(const std::string& message) {
    throw CaptureError(message);
}

} // namespace

TbcReader::TbcReader(const std::string& path, std::optional<double> rate) : file_(path) {
    // The suffix is appended, not exchanged: capture.tbc needs capture.tbc.json.
    const std::string sidecarPath = path + ".json";
    std::ifstream sidecar(sidecarPath);
    if (!sidecar)
        Fail("Cannot open " + sidecarPath + ": a .tbc capture needs its JSON sidecar beside it");
    layout_ = ParseTbcSidecar(sidecar, sidecarPath);
    rate_ = rate.value_or(layout_.SampleRate);

    const std::int64_t fieldSamples = std::int64_t(layout_.FieldWidth) * layout_.FieldHeight;
    if (file_.Size() < 0)
        Fail("Cannot check " + path + " against its sidecar: it is not a regular file");
    if (layout_.Fields == 0)
        Fail(sidecarPath + " lists no fields");
    // Both counts are bounded (fields by the sidecar's size, samples by the
    // checks above), so the products stay far inside 64 bits.
    const std::int64_t listedBytes = 2 * layout_.Fields * fieldSamples;
    // Too many bytes means a mismatched sidecar and is refused; too few is taken as a cut file and
    // handled below.
    if (file_.Size() > listedBytes)
        Fail(sidecarPath + " describes " + std::to_string(layout_.Fields) + " fields of " +
             std::to_string(layout_.FieldWidth) + " x " + std::to_string(layout_.FieldHeight) + " samples (" +
             std::to_string(listedBytes) + " bytes), but " + path + " holds " + std::to_string(file_.Size()) +
             " bytes: the sidecar does not belong to this file");
    // A file cut short gives the whole fields it holds.
    const std::int64_t fieldsHeld = file_.Size() / (2 * fieldSamples);
    if (fieldsHeld == 0)
        Fail(path + " holds " + std::to_string(file_.Size()) + " bytes, not one whole field of the " +
             std::to_string(layout_.Fields) + " its sidecar lists (" + std::to_string(2 * fieldSamples) +
             " bytes each): the file is cut short");
    // The division above rounds down. Fields of 1135 x 313 samples take 710510 bytes, so a file of
    // 1000000 bytes gives one field, and its last 289490 bytes are left unread.
    length_ = fieldsHeld * fieldSamples;
    // Kept as text until Read reaches the end, where the warning can state its position in the
    // joined signal.
    if (fieldsHeld < layout_.Fields)
        shortBy_ = "holds " + std::to_string(fieldsHeld) + " whole fields of the " + std::to_string(layout_.Fields) +
                   " its sidecar lists (" + std::to_string(file_.Size()) + " of " + std::to_string(listedBytes) +
                   " bytes): the file is cut short";
}

// Reads the next stored field and finds its vertical interval; false at the
// end of the file.
bool TbcReader::LoadField(std::vector<std::uint16_t>& field, std::optional<double>& broad) {
    const std::int64_t fieldSamples = std::int64_t(layout_.FieldWidth) * layout_.FieldHeight;
    if (position_ >= length_)
        return false;
    bytes_.resize(std::size_t(2 * fieldSamples));
    const std::size_t count = file_.Read(bytes_.data(), bytes_.size()) / 2;
    // length_ covers whole fields that the file's size allowed for, so a short read here means the
    // file gave less than that size.
    if (std::int64_t(count) < fieldSamples)
        Fail("The file ends after " + std::to_string(position_ + std::int64_t(count)) + " of the " +
             std::to_string(length_) + " samples its sidecar describes: the file is truncated");
    position_ += fieldSamples;
    field.resize(count);
    // Samples are stored low byte first: 0x34 0x12 gives 0x1234.
    for (std::size_t i = 0; i < count; ++i)
        field[i] = std::uint16_t(bytes_[2 * i] | (bytes_[2 * i + 1] << 8));
    // StatedLevels returns a value for either system, so it can be dereferenced. Half-way between
    // its two levels is the slice for finding sync pulses.
    const SignalLevels levels = *StatedLevels();
    broad = FirstBroadPulse(field, (levels.SyncTip + levels.Blanking) / 2, rate_, TimingOf(layout_.System));
    return true;
}

// Moves on to the next stored field, keeping of it what the one after does
// not repeat; false at the end of the capture.
bool TbcReader::NextField() {
    // nextLoaded_ is false on the first call, which loads two fields, and after the last field,
    // where LoadField fails again and ends the stream.
    if (!nextLoaded_ && !LoadField(next_, nextBroad_))
        return false;
    // Swapping hands the used-up field's buffer to LoadField for reuse.
    std::swap(field_, next_);
    std::swap(broad_, nextBroad_);
    nextLoaded_ = LoadField(next_, nextBroad_);
    // The last field has no successor to repeat any of it and is kept whole.
    const std::int64_t repeated =
        nextLoaded_ ? RepeatedSamples(std::int64_t(field_.size()), broad_, nextBroad_, rate_, TimingOf(layout_.System))
                    : 0;
    given_ = 0;
    // The repeated part is dropped from the field's tail: 355255 samples with 567 repeated leave
    // the first 354688.
    kept_ = field_.size() - std::size_t(repeated);
    return true;
}

std::size_t TbcReader::Read(std::span<float> out) {
    std::size_t written = 0;
    while (written < out.size()) {
        // Both counts start at 0, so the first Read comes through here to load.
        if (given_ == kept_ && !NextField()) {
            if (!shortBy_.empty())
                warnings_.push_back(
                    {delivered_, file_.Name() + " ends at " + SampleAt(delivered_, rate_) + ": it " + shortBy_});
            // Cleared so that further reads at the end do not warn again.
            shortBy_.clear();
            break;
        }
        const std::size_t count = std::min(out.size() - written, kept_ - given_);
        delivered_ += std::int64_t(count);
        for (std::size_t i = 0; i < count; ++i)
            out[written + i] = float(field_[given_ + i]);
        given_ += count;
        written += count;
    }
    return written;
}

std::vector<ReadWarning> TbcReader::TakeWarnings() {
    // Leaves the list empty, so a warning is handed over once.
    return std::exchange(warnings_, {});
}

std::optional<SignalLevels> TbcReader::StatedLevels() const {
    // Sync tip lies 0.3 V below blanking against 0.7 V of picture (PAL), or
    // 40 IRE against 100 (NTSC).
    const double picture = layout_.White16 - layout_.Black16;
    // With black at 16000 and white at 51000 the picture spans 35000: PAL sync is 15000 deep with
    // its tip at 1000, NTSC 14000 with its tip at 2000.
    const double syncDepth = layout_.System == VideoSystem::Pal ? picture * 0.3 / 0.7 : picture * 0.4;
    return SignalLevels{layout_.Black16 - syncDepth, layout_.Black16};
}

} // namespace chromaloom
