#include "y4m_writer.h"

#include "fast_ycbcr.h"

#include <cstring>

namespace chromaloom {

std::string Y4mHeader(const PictureGeometry& geometry) {
    return "YUV4MPEG2 W" + std::to_string(geometry.Columns) + " H" + std::to_string(geometry.FrameRows) + " F" +
           std::to_string(geometry.FrameRate.Num) + ":" + std::to_string(geometry.FrameRate.Den) + " It A" +
           std::to_string(geometry.SampleAspect.Num) + ":" + std::to_string(geometry.SampleAspect.Den) +
           " C444 XCOLORRANGE=LIMITED\n";
}

Y4mWriter::Y4mWriter(ByteSink& sink, VideoSystem system, const PictureGeometry& geometry,
                     const std::optional<CapturePart>& part)
    : sink_(sink), system_(system), geometry_(geometry), part_(part.has_value()) {
    std::string header = Y4mHeader(geometry);
    if (part)
        header.insert(header.size() - 1,
                      Y4mPartTag + std::to_string(part->Index) + "/" + std::to_string(part->Count));
    sink_.Write({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
}

ImageWindow Y4mWriter::Reads() const {
    return {geometry_.FirstRow, geometry_.FirstRow + geometry_.Rows, geometry_.FirstColumn,
            geometry_.FirstColumn + geometry_.Columns};
}

void Y4mWriter::Prepare(const ColourImage& image, const ImageRecord&, PreparedImage& prepared) const {
    prepared.Planes.Columns = geometry_.Columns;
    prepared.Planes.Rows = geometry_.Rows;
    FastConvertToYCbCr(image, geometry_.FirstRow, geometry_.FirstColumn, prepared.Planes);
}

void Y4mWriter::Write(const PreparedImage& prepared, const ImageRecord& record) {
    static constexpr char Marker[] = "FRAME\n";
    if (system_ == VideoSystem::Ntsc) {
        // The planes are the frame's bytes already, woven by the import.
        sink_.Write({reinterpret_cast<const std::uint8_t*>(Marker), sizeof Marker - 1});
        sink_.Write(prepared.Planes.Bytes);
        return;
    }
    if (record.Parity == 2 && holding_) {
        PutField(prepared.Planes, 1);
        WriteFrame();
        return;
    }
    if (holding_)
        WriteLoneField(nullptr);
    PutField(prepared.Planes, 0);
    holding_ = true;
    if (record.Parity == 2)
        WriteLoneField(part_ && !written_ ? Y4mLoneField2 : nullptr);
}

void Y4mWriter::Finish() {
    if (holding_)
        WriteLoneField(part_ ? Y4mLoneField1 : nullptr);
    sink_.Commit();
}

// PAL frames are woven in frame_ as their fields arrive: field 1 into the
// even rows of each plane, field 2 into the odd ones.
void Y4mWriter::PutField(const YCbCrPlanes& field, int parity) {
    const std::size_t columns = std::size_t(geometry_.Columns);
    const std::size_t planeSize = columns * std::size_t(geometry_.FrameRows);
    static constexpr char Marker[] = "FRAME\n";
    frame_.resize(sizeof Marker - 1 + 3 * planeSize);
    std::memcpy(frame_.data(), Marker, sizeof Marker - 1);
    for (int plane = 0; plane < 3; ++plane) {
        std::uint8_t* out = frame_.data() + sizeof Marker - 1 + std::size_t(plane) * planeSize + std::size_t(parity) * columns;
        for (std::int32_t row = 0; row < geometry_.Rows; ++row, out += 2 * columns)
            std::memcpy(out, field.Plane(plane) + std::size_t(row) * columns, columns);
    }
}

// A field without its partner: each of its lines shown twice. `marker`,
// when given, takes the place of the plain frame marker.
void Y4mWriter::WriteLoneField(const char* marker) {
    const std::size_t columns = std::size_t(geometry_.Columns);
    const std::size_t planes = 3 * columns * std::size_t(geometry_.FrameRows);
    std::uint8_t* row = frame_.data() + frame_.size() - planes;
    for (std::int32_t pair = 0; pair < 3 * geometry_.Rows; ++pair, row += 2 * columns)
        std::memcpy(row + columns, row, columns);
    if (marker != nullptr) {
        frame_.erase(frame_.begin(), frame_.end() - std::ptrdiff_t(planes));
        frame_.insert(frame_.begin(), marker, marker + std::strlen(marker));
    }
    WriteFrame();
}

// One frame goes out in one piece, so a stream cut short by a failure or a
// stop still ends on a whole frame.
void Y4mWriter::WriteFrame() {
    sink_.Write(frame_);
    holding_ = false;
    written_ = true;
}

} // namespace chromaloom
