// File > Export: the colour image as BMP or PNG, and the open capture, or a
// range of its images, as a video (FFV1 in Matroska or y4m) or a folder of PNG images through the
// same pipeline as chromaloom-decode.

#include "form1.h"

#include "export_range_dialog.h"
#include "modal_dialog.h"
#include "output_file.h"
#include "png_encoder.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>

#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>

// Builds the three output dialogs once as members, so later exports reuse them. For images and
// videos the default suffix follows the chosen filter, because a name typed without an extension
// gets that suffix, and the export code picks the format from the name alone. The filter is told
// apart by its lower-case pattern, such as "png" in "PNG image (*.png)".
void TForm1::SetUpExports() {
    ImageDialog1 = new QFileDialog(this, QStringLiteral("Export image"), QString());
    ImageDialog1->setObjectName(QStringLiteral("ImageDialog1"));
    ImageDialog1->setNameFilters({QStringLiteral("Bitmap (*.bmp)"), QStringLiteral("PNG image (*.png)")});
    ImageDialog1->setAcceptMode(QFileDialog::AcceptSave);
    ImageDialog1->setDefaultSuffix(QStringLiteral("bmp"));
    connect(ImageDialog1, &QFileDialog::filterSelected, ImageDialog1, [this](const QString& filter) {
        ImageDialog1->setDefaultSuffix(filter.contains(QLatin1String("png")) ? QStringLiteral("png")
                                                                            : QStringLiteral("bmp"));
    });

    VideoDialog1 = new QFileDialog(this, QStringLiteral("Export video"), QString());
    VideoDialog1->setObjectName(QStringLiteral("VideoDialog1"));
    VideoDialog1->setNameFilters(
        {QStringLiteral("FFV1 in Matroska (*.mkv)"), QStringLiteral("YUV4MPEG2 video (*.y4m)")});
    VideoDialog1->setAcceptMode(QFileDialog::AcceptSave);
    VideoDialog1->setDefaultSuffix(QStringLiteral("mkv"));
    connect(VideoDialog1, &QFileDialog::filterSelected, VideoDialog1, [this](const QString& filter) {
        VideoDialog1->setDefaultSuffix(filter.contains(QLatin1String("y4m")) ? QStringLiteral("y4m")
                                                                             : QStringLiteral("mkv"));
    });

    FolderDialog1 = new QFileDialog(this, QStringLiteral("Export video as PNG images into a folder"), QString());
    FolderDialog1->setObjectName(QStringLiteral("FolderDialog1"));
    FolderDialog1->setFileMode(QFileDialog::Directory);
    FolderDialog1->setOption(QFileDialog::ShowDirsOnly);

    // Export image follows Save colourised: both need a colour image.
    connect(MenuSaveC, &QAction::enabledChanged, ExportImage1, &QAction::setEnabled);
}

// The suffix of the name decides the format, whatever filter is selected: "shot.PNG" is written as
// PNG, while "shot.tif" becomes a BMP. A cancelled dialog gives an empty name and ends the
// command.
void TForm1::ExportImage1Click() {
    if (!images_.ColourBitmap)
        return;
    const QString fileName = RunFileDialog(*ImageDialog1);
    if (fileName.isEmpty())
        return;
    const std::string path = QFile::encodeName(fileName).toStdString();
    const bool png = QFileInfo(fileName).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    if (png)
        chromaloom::WriteWholeFile(path, chromaloom::EncodePng24(*images_.ColourBitmap));
    else
        chromaloom::SaveBmp24(*images_.ColourBitmap, path);
    ShowImageState(QStringLiteral("Exported %1 to %2")
                       .arg(png ? QStringLiteral("PNG image") : QStringLiteral("BMP image"),
                            QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath())));
}

bool TForm1::RunRangeDialog(ExportRangeDialog& dialog) {
    return RunModal(dialog) == QDialog::Accepted;
}

void TForm1::ExportVideo1Click() {
    ExportCapture(*VideoDialog1, std::nullopt);
}

void TForm1::ExportFolder1Click() {
    ExportCapture(*FolderDialog1, chromaloom::ImageFormat::Png);
}

// Asks for the range first and the output second; cancelling either leaves nothing started. An
// empty `images` means a single video file, a value means a folder of images in that format.
// Without an open capture there is nothing to export.
void TForm1::ExportCapture(QFileDialog& outputDialog, std::optional<chromaloom::ImageFormat> images) {
    if (!browser_)
        return;
    ExportRangeDialog range(this, current_, imageCount_ - 1);
    if (!RunRangeDialog(range))
        return;
    const QString output = RunFileDialog(outputDialog);
    if (!output.isEmpty())
        RunVideoExport(output, images, range.Start(), range.Count());
}

// Runs ExportVideo on a worker thread while a local event loop keeps the window painting and the
// Cancel button working. The function does not return before the worker is joined, which is what
// lets the worker use these local variables by reference.
void TForm1::RunVideoExport(const QString& output, std::optional<chromaloom::ImageFormat> images,
                            std::int64_t start, std::int64_t count) {
    VideoExportJob job;
    job.Capture = browser_->Path();
    job.Reading = captureReading_;
    job.Import = browser_->Import();
    // The chosen range replaces the one in the browser's import options, so it has to be set after
    // they are copied.
    job.Import.Start = start;
    job.Import.Count = count;
    job.Settings = settings_;
    job.Colour = colour_;
    job.Separating = separation_;
    job.Output = QFile::encodeName(output).toStdString();
    job.Images = images;
    // A name of any other kind is written as y4m, the plainest.
    job.Video = QFileInfo(output).suffix().compare(QLatin1String("mkv"), Qt::CaseInsensitive) == 0
                    ? chromaloom::VideoFormat::Matroska
                    : chromaloom::VideoFormat::Y4m;

    QProgressDialog progress(QStringLiteral("Exporting %1...").arg(QFileInfo(output).fileName()),
                             QStringLiteral("Cancel"), 0, 1000, this);
    progress.setObjectName(QStringLiteral("ExportProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Without these two the dialog would reset and hide itself on reaching 1000, though the worker
    // may still be busy.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Written by the window's thread and read by the worker, hence atomic. Cancel only raises this
    // flag; the loop below runs on until the worker has returned.
    std::atomic<bool> stop = false;
    connect(&progress, &QProgressDialog::canceled, this, [&stop] { stop = true; });

    QEventLoop loop;
    std::exception_ptr failure;
    std::optional<chromaloom::ImportReport> done;
    // Progress reaches the dialog through its event queue; what is still
    // queued when the dialog goes is dropped with it.
    const std::function<void(double)> report = [&progress](double fraction) {
        // Called on the worker, so the value is handed over to the dialog's own thread. A fraction
        // of 0.2567 shows as 256 of 1000.
        QMetaObject::invokeMethod(&progress, [&progress, fraction] { progress.setValue(int(fraction * 1000)); });
    };
    std::thread worker([&] {
        try {
            done = ExportVideo(job, report, stop);
        } catch (...) {
            // An exception leaving the thread function would terminate the program, so it is
            // carried over to the window's thread.
            failure = std::current_exception();
        }
        // Queued, so that a worker finishing before loop.exec() still ends the loop: a direct quit
        // at that point would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    progress.show();
    loop.exec();
    // After the join `failure` and `done` can be read without a lock, as the worker no longer
    // runs.
    worker.join();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            // Puts the file name before the reason, as in "Cannot export clip.mkv: disk full". An
            // exception not derived from std::exception passes on unchanged.
            throw std::runtime_error(QStringLiteral("Cannot export %1: %2")
                                         .arg(QFileInfo(output).fileName(), QString::fromStdString(error.what()))
                                         .toStdString());
        }
    }
    if (!done)
        return;
    // `images` is tested first because job.Video is set for a folder too, where it says nothing
    // about what was written.
    const QString kind = images                                           ? QStringLiteral("PNG images")
                         : job.Video == chromaloom::VideoFormat::Matroska ? QStringLiteral("FFV1 video")
                                                                          : QStringLiteral("y4m video");
    ShowImageState(QStringLiteral("Exported %1 to %2: %3")
                       .arg(kind, QDir::toNativeSeparators(QFileInfo(output).absoluteFilePath()),
                            QString::fromStdString(chromaloom::ReportText(*done))));
}
