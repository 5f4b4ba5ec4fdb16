#include "y4m_writer.h"

#include "fast_ycbcr.h"

#include <cstring>

namespace chromaloom {

std::string Y4mHeader(const PictureGeometry& geometry) {
    return "YUV4MPEG2 W" + std::to_string(geometry.Columns) + " H" + std::to_string(geometry.FrameRows) + " F" +
           std::to_string(geometry.FrameRate.Num) + ":" + std::to_string(geometry.FrameRate.Den) + " It A" +
           std::to_string(geometry.SampleAspect.Num) + ":" + std::to_string(geometry.SampleAspect.Den) + " C444\n";
}

Y4mWriter::Y4mWriter(ByteSink& sink, VideoSystem system, const PictureGeometry& geometry)
    : sink_(sink), system_(system), geometry_(geometry) {
    const std::string header = Y4mHeader(geometry);
    sink_.Write({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
}

void Y4mWriter::Prepare(const ColourImage& image, const ImageRecord&, PreparedImage& prepared) const {
    prepared.Planes.Columns = geometry_.Columns;
    prepared.Planes.Rows = geometry_.Rows;
    FastConvertToYCbCr(image, geometry_.FirstRow, geometry_.FirstColumn, prepared.Planes);
}

void Y4mWriter::Write(const PreparedImage& prepared, const ImageRecord& record) {
    if (system_ == VideoSystem::Ntsc) {
        WriteFrame(prepared.Planes, prepared.Planes);
        return;
    }
    if (record.Parity == 2 && heldField_) {
        WriteFrame(*heldField_, prepared.Planes);
        heldField_.reset();
        return;
    }
    if (heldField_) {
        WriteFrame(*heldField_, *heldField_);
        heldField_.reset();
    }
    if (record.Parity == 2)
        WriteFrame(prepared.Planes, prepared.Planes);
    else
        heldField_ = prepared.Planes;
}

void Y4mWriter::Finish() {
    if (heldField_) {
        WriteFrame(*heldField_, *heldField_);
        heldField_.reset();
    }
    sink_.Commit();
}

// One frame goes out in one piece, so a stream cut short by a failure or a
// stop still ends on a whole frame. For NTSC `top` and `bottom` are the same
// woven frame; for PAL the frame's even rows come from `top`, its odd rows
// from `bottom`.
void Y4mWriter::WriteFrame(const YCbCrPlanes& top, const YCbCrPlanes& bottom) {
    static constexpr char Marker[] = "FRAME\n";
    const std::size_t markerSize = sizeof Marker - 1;
    const std::size_t columns = std::size_t(geometry_.Columns);
    const std::size_t planeSize = columns * std::size_t(geometry_.FrameRows);
    frame_.resize(markerSize + 3 * planeSize);
    std::memcpy(frame_.data(), Marker, markerSize);
    std::uint8_t* out = frame_.data() + markerSize;
    for (int plane = 0; plane < 3; ++plane) {
        if (system_ == VideoSystem::Ntsc) {
            std::memcpy(out, top.Plane(plane), planeSize);
            out += planeSize;
            continue;
        }
        for (std::int32_t row = 0; row < geometry_.Rows; ++row) {
            std::memcpy(out, top.Plane(plane) + std::size_t(row) * columns, columns);
            std::memcpy(out + columns, bottom.Plane(plane) + std::size_t(row) * columns, columns);
            out += 2 * columns;
        }
    }
    sink_.Write(frame_);
}

} // namespace chromaloom
