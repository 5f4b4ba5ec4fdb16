/*
 * Joins the parts of one capture, either their videos into one stream or their image folders into
 * one folder. For video, a reader opens each part in turn, checks its header and hands over frame
 * after frame, while a lone field 1 is held back until the next frame shows whether it has a
 * partner. For images, the indexes of all parts are read and checked before the output folder is
 * touched; then the images are placed under new numbers and the joined index is written last. Both
 * ways share one check of part order, and a failure is reported by throwing.
 */
#include "part_join.h"

#include <algorithm>

#include "capture_index.h"
#include "output_file.h"
#include "y4m_writer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace chromaloom {

namespace {

namespace fs = std::filesystem;

// Parts must come as 1, 2, ... N of one N.
void CheckPartOrder(const std::string& name, std::int64_t index, std::int64_t count, std::size_t position,
                    std::size_t given) {
    // The count is compared before the position, so once all parts have passed, 1 to N have each
    // been given exactly once.
    if (count != std::int64_t(given))
        throw std::runtime_error(name + " is part " + std::to_string(index) + " of " + std::to_string(count) + ", but " +
                                 std::to_string(given) + " parts were given");
    // Positions count from 0 and part numbers from 1: the part at position 0 must be part 1.
    if (index != std::int64_t(position) + 1)
        throw std::runtime_error(name + " is part " + std::to_string(index) + " of " + std::to_string(count) +
                                 ", given as part " + std::to_string(position + 1) + ": give the parts in order");
}

// One part's video, read frame by frame.
class PartReader {
public:
    // Consumes the header line and leaves the file at the first frame's marker, where Next goes
    // on. A part that fails a check here throws, so a constructed reader has a usable frame size.
    PartReader(const std::string& path, std::size_t position, std::size_t given) : path_(path), file_(path, std::ios::binary) {
        if (!file_)
            throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
        std::string line;
        if (!std::getline(file_, line) || line.rfind("YUV4MPEG2 ", 0) != 0)
            throw std::runtime_error(path + " is not a YUV4MPEG2 video");
        const std::size_t tag = line.find(Y4mPartTag);
        if (tag == std::string::npos)
            throw std::runtime_error(path + " is not a part of a capture's video: its header carries no part mark");
        long long index = 0, count = 0;
        if (std::sscanf(line.c_str() + tag + std::strlen(Y4mPartTag), "%lld/%lld", &index, &count) != 2)
            throw std::runtime_error(path + ": its part mark is malformed");
        CheckPartOrder(path, index, count, position, given);
        // The header is cut at the mark, which differs from part to part. What is left can be
        // compared between parts and written as the joined video's header.
        header_ = line.substr(0, tag) + "\n";
        std::istringstream fields(line);
        std::string field;
        long long width = 0, height = 0;
        while (fields >> field) {
            if (field[0] == 'W')
                width = std::atoll(field.c_str() + 1);
            if (field[0] == 'H')
                height = std::atoll(field.c_str() + 1);
        }
        // A missing or unreadable number arrives here as 0 and is refused. The upper limit keeps
        // the product below in range: 3 * 65536 * 65536 is 12884901888, far inside a long long.
        if (width <= 0 || height <= 0 || width > 65536 || height > 65536)
            throw std::runtime_error(path + ": its picture size is missing or malformed");
        // Three planes of full size, one byte a sample: 720 x 576 gives 1244160 bytes.
        frameBytes_ = std::size_t(3 * width * height);
        std::error_code error;
        fileBytes_ = fs::file_size(path, error);
        // With a size of 0, Next refuses the first frame, since a frame takes at least 3 bytes.
        if (error)
            fileBytes_ = 0;
    }

    const std::string& Header() const { return header_; }
    std::size_t FrameBytes() const { return frameBytes_; }

    // The next frame's marker line (without its newline) and planes; false at the end.
    bool Next(std::string& marker, std::vector<std::uint8_t>& planes) {
        // The end of the file is a proper end only here, between frames; once a marker has been
        // read, its planes must follow in full.
        if (!std::getline(file_, marker))
            return false;
        // getline drops the newline that the lone field constants carry, so it is put back for the
        // comparison.
        if (marker != "FRAME" && marker + "\n" != Y4mLoneField1 && marker + "\n" != Y4mLoneField2)
            throw std::runtime_error(path_ + ": a frame's marker is malformed");
        // A frame larger than the whole file cannot be in it: refused before
        // any memory is taken for it.
        if (frameBytes_ > fileBytes_)
            throw std::runtime_error(path_ + " ends inside a frame: the part was cut short");
        planes.resize(frameBytes_);
        if (!file_.read(reinterpret_cast<char*>(planes.data()), std::streamsize(frameBytes_)))
            throw std::runtime_error(path_ + " ends inside a frame: the part was cut short");
        return true;
    }

private:
    std::string path_;
    std::ifstream file_;
    std::string header_;
    std::size_t frameBytes_ = 0;
    std::uintmax_t fileBytes_ = 0;
};

// Writes a plain marker whatever marker the frame was read with, so the lone field marks do not
// reach the joined video. The array's closing zero is left out of the copy.
void Put(ByteSink& output, const std::vector<std::uint8_t>& planes) {
    static constexpr char Marker[] = "FRAME\n";
    std::vector<std::uint8_t> frame(Marker, Marker + sizeof Marker - 1);
    frame.insert(frame.end(), planes.begin(), planes.end());
    output.Write(frame);
}

// Two lone fields, each shown on every row pair, woven into one frame: the
// second's lines take the odd rows.
void Weave(std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second, std::size_t columns) {
    // A field's line stands on both rows of a pair, so the second field's even row holds what
    // belongs on the odd row. With 4 columns, bytes 4 to 7 come from bytes 0 to 3 of the second,
    // then 12 to 15 from 8 to 11. The planes are walked as one run of rows, which needs an even
    // height to keep the pairs in step, and both buffers must be of one size.
    for (std::size_t row = columns; row + columns <= first.size(); row += 2 * columns)
        std::memcpy(first.data() + row, second.data() + row - columns, columns);
}

// Needs a header with a W field: " W720 " gives 720, as the number ends at the first character
// that is not a digit.
std::size_t ColumnsOf(const std::string& header) {
    const std::size_t w = header.find(" W");
    return std::size_t(std::atoll(header.c_str() + w + 2));
}

} // namespace

void JoinVideoParts(const std::vector<std::string>& parts, ByteSink& output) {
    std::string header;
    std::optional<std::vector<std::uint8_t>> held; // a field 1 that ended a part
    std::string marker;
    std::vector<std::uint8_t> planes;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        PartReader part(parts[i], i, parts.size());
        // The first part's header is written before any frame and is the measure for the later
        // parts. Equal headers also mean equal frame sizes, which Weave relies on.
        if (i == 0) {
            header = part.Header();
            output.Write({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
        } else if (part.Header() != header) {
            throw std::runtime_error(parts[i] + " is not of the same video as " + parts[0] + ": their headers differ");
        }
        const std::size_t columns = ColumnsOf(header);
        for (bool first = true; part.Next(marker, planes); first = false) {
            // Only the very first frame of a part can complete a held field. A lone field 2 met
            // anywhere else goes out as a frame of its own.
            if (held && first && marker + "\n" == Y4mLoneField2) {
                Weave(*held, planes, columns);
                Put(output, *held);
                held.reset();
                continue;
            }
            // No partner came, so the held field goes out by itself, ahead of the current frame to
            // keep the order.
            if (held) {
                Put(output, *held);
                held.reset();
            }
            // The planes are copied because the next read reuses their buffer.
            if (marker + "\n" == Y4mLoneField1)
                held = planes;
            else
                Put(output, planes);
        }
    }
    // The last frame of all was a field 1, and no part follows to complete it.
    if (held)
        Put(output, *held);
    output.Commit();
}

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("Cannot open " + path.string() + ": " + std::strerror(errno));
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Compares what the parts of one capture have in common. Sample ranges, images and warnings differ
// between parts and are left out.
bool SameCapture(const CaptureIndex& a, const CaptureIndex& b) {
    return a.System == b.System && a.Rate == b.Rate && a.Width == b.Width && a.Height == b.Height &&
           a.Input.File == b.Input.File && a.Input.Format == b.Input.Format && a.Input.Rate == b.Input.Rate;
}

// A hard link where the file system allows, so that joining moves no
// pictures; a copy otherwise. An image already there from an interrupted
// join is replaced.
void Place(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // The old name has to go first, as a hard link cannot be made over an existing file. It may
    // also be a link to a part's own image, which copying over it would change.
    fs::remove(to, error);
    fs::create_hard_link(from, to, error);
    if (!error)
        return;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error)
        throw std::runtime_error("Cannot put " + from.string() + " into " + to.string() + ": " + error.message());
}

} // namespace

void JoinImageParts(const std::vector<std::string>& parts, const std::string& folder) {
    std::vector<CaptureIndex> indexes;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const fs::path path = fs::path(parts[i]) / "capture.json";
        indexes.push_back(ParseCaptureIndex(ReadText(path), path.string()));
        const CaptureIndex& index = indexes.back();
        if (!index.Part)
            throw std::runtime_error(path.string() + " is a whole capture's index, not a part's");
        CheckPartOrder(parts[i], index.Part->Index, index.Part->Count, i, parts.size());
        if (i > 0 && !SameCapture(index, indexes[0]))
            throw std::runtime_error(parts[i] + " holds images of another capture or another shape than " + parts[0]);
        // The sample ranges must meet exactly: after a part that ends at 5000, the next must start
        // at 5000, with neither gap nor overlap.
        if (i > 0 && index.Part->FirstSample != indexes[i - 1].Part->EndSample)
            throw std::runtime_error(parts[i] + " does not start where " + parts[i - 1] + " ends");
    }
    const fs::path out = folder;
    std::error_code error;
    fs::create_directories(out, error);
    if (error)
        throw std::runtime_error("Cannot make the folder " + out.string() + ": " + error.message());
    // The link itself is looked at, not its target, so a dangling link named capture.json also
    // counts as an index.
    if (fs::exists(fs::symlink_status(out / "capture.json")))
        throw std::runtime_error(out.string() + " already holds a capture (capture.json): choose another folder");

    // The first part supplies the fields the parts share; those that belong to a single part are
    // emptied and built up again below.
    CaptureIndex joined = indexes[0];
    joined.Part.reset();
    joined.Images.clear();
    joined.SamplesRead = 0;
    joined.Warnings.clear();
    ImportTotals totals;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        totals.Add(indexes[i].Summary.Totals);
        joined.SamplesRead += indexes[i].SamplesRead;
        // A warning that several parts give is kept once, at its first place.
        for (const std::string& warning : indexes[i].Warnings)
            if (std::find(joined.Warnings.begin(), joined.Warnings.end(), warning) == joined.Warnings.end())
                joined.Warnings.push_back(warning);
        for (const IndexedImage& image : indexes[i].Images) {
            // Only a bare file name is taken, because it is appended to the part's folder:
            // "a/0.png" has the file name "0.png" and is refused.
            if (image.File.empty() || fs::path(image.File).filename() != fs::path(image.File))
                throw std::runtime_error(parts[i] + ": its index names an image outside the folder: " + image.File);
            IndexedImage renamed = image;
            // Numbers run on across the parts: after 100 images from part 1, the first of part 2
            // gets index 100.
            renamed.Record.Index = std::int64_t(joined.Images.size());
            // The new name keeps the extension of the part's file, so it still fits the image's
            // format.
            renamed.File = fs::path(ImageFileName(renamed.Record.Index))
                               .replace_extension(fs::path(image.File).extension())
                               .string();
            Place(fs::path(parts[i]) / image.File, out / renamed.File);
            joined.Images.push_back(renamed);
        }
    }
    const std::optional<SignalLevels> stated =
        indexes[0].LevelsStated ? std::optional<SignalLevels>(indexes[0].Summary.Levels) : std::nullopt;
    // The summary is worked out anew from the added totals, not pieced together from the parts'
    // summaries.
    joined.Summary = SummaryOf(totals, joined.System, joined.Input.Rate, stated);
    // Written last, so a join broken off earlier leaves no index behind: the check above then lets
    // it be run again into the same folder.
    SaveCaptureIndex(joined, (out / "capture.json").string());
}

} // namespace chromaloom
