#pragma once

#include "import.h"
#include "open_capture.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The images of an open capture, imported on a worker thread as they are
// asked for. The worker keeps the images near the one last asked for and runs
// on ahead to count the rest, so a capture of any length opens at once and
// memory stays bounded. An image further back than the kept ones is imported
// again from the start of the capture's segment that holds it, found by a
// seek: the worker remembers which image each segment it passed began with,
// and knows them at once for a capture whose segments were counted before
// (segment_counts.h). Its signals are emitted on the thread that made it, from
// its event loop.
class CaptureBrowser : public QObject {
    Q_OBJECT
public:
    // Images kept either side of the one last asked for, unless told otherwise.
    static constexpr std::int64_t DefaultKept = 16;

    struct Image {
        chromaloom::SourceImage Source;
        chromaloom::ImageRecord Record;
        double Seconds = 0; // where row 0 starts in the capture
    };

    CaptureBrowser(std::string path, chromaloom::CaptureOptions capture, chromaloom::ImportOptions import,
                   std::int64_t keptEachSide = DefaultKept);
    ~CaptureBrowser() override;
    CaptureBrowser(const CaptureBrowser&) = delete;
    CaptureBrowser& operator=(const CaptureBrowser&) = delete;

    // Asks for image `index`; ImageReady follows, at once if it is kept.
    void Request(std::int64_t index);
    // The image if it is kept now, else null. Valid until the next call.
    std::shared_ptr<const Image> Kept(std::int64_t index) const;

    const chromaloom::ImportOptions& Import() const { return import_; }
    const std::string& Path() const { return path_; }

signals:
    void ImageReady(qint64 index, std::shared_ptr<const CaptureBrowser::Image> image);
    // The images found so far, and whether that is all of them.
    void Counted(qint64 images, bool complete);
    // The import failed; the message names the file and the reason.
    void Failed(QString message);

private:
    void Work();
    // Emits, through `emitSignal`, on the browser's own thread.
    template <typename Emit>
    void Report(Emit emitSignal);
    void Restart(std::int64_t start);
    void Keep(std::int64_t index, std::shared_ptr<const Image> image);
    void LearnSegments();
    void TakeKeptCounts();
    chromaloom::ImportOptions Settled() const;
    void KeepCounts() const;

    const std::string path_;
    const chromaloom::CaptureOptions capture_;
    const chromaloom::ImportOptions import_;
    const std::int64_t keptEachSide_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::int64_t wanted_ = 0;
    bool delivered_ = false; // the wanted image has been sent
    bool quit_ = false;
    std::map<std::int64_t, std::shared_ptr<const Image>> kept_;

    // Worker-only state.
    std::unique_ptr<chromaloom::SampleSource> source_;
    std::unique_ptr<chromaloom::Importer> importer_;
    std::int64_t next_ = 0;   // index of the image the importer gives next
    std::map<std::int64_t, std::int64_t> segmentFirst_; // segment -> index of its first image, where known
    std::int64_t importerFirst_ = 0; // index of the first image the importer counts
    std::map<std::int64_t, chromaloom::StretchImages> segmentsDone_; // what segments imported whole hold
    std::int64_t counted_ = 0; // images found, or the estimate while that is more
    bool complete_ = false;    // counted_ is the capture's whole count
    bool ended_ = false;      // the importer reached the capture's end

    std::thread worker_;
};
