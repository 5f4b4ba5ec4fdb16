#pragma once

#include "capture_browser.h"
#include "image_pair.h"
#include "run.h"
#include "settings.h"
#include "video_export.h"
#include "ui_form1.h"

#include <QMainWindow>
#include <QString>

class CaptureDialog;
class ExportRangeDialog;
class QFileDialog;
class TForm2;

// The main window: owns the image pair and the decoder settings, shows the
// colour image on a black surround, and carries the status and progress of a
// decoding run.
class TForm1 : public QMainWindow, public Ui::TForm1, private chromaloom::RunObserver {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The dialog that "Settings..." shows; created after this window.
    void SetSettingsDialog(TForm2* dialog) { Form2 = dialog; }

    const chromaloom::ImagePair& Images() const { return images_; }
    const chromaloom::DecoderSettings& Settings() const { return settings_; }
    chromaloom::ColourStage Colour() const { return colour_; }

    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    QFileDialog* ImageDialog1 = nullptr;  // Export image: BMP or PNG
    QFileDialog* VideoDialog1 = nullptr;  // Export video: an mkv or y4m file
    QFileDialog* FolderDialog1 = nullptr; // Export video as image folder

    // Opens a bitmap, or a capture by any other name, as File > Open does
    // once its dialog has given the name; also for a file named on the
    // command line or dropped on the window.
    void OpenFile(const QString& fileName);

    // The open capture's images, or null while a bitmap (or nothing) is open.
    const CaptureBrowser* Browser() const { return browser_.get(); }
    // The capture image the window shows or waits for, and how many there are.
    qint64 CurrentImage() const { return current_; }
    qint64 ImageCount() const { return imageCount_; }

protected:
    // Runs a file dialog; gives the chosen file name, or an empty one if the
    // user cancelled.
    virtual QString RunFileDialog(QFileDialog& dialog);
    // Runs the dialog that asks what a capture's file does not say; false
    // if the user cancelled.
    virtual bool RunCaptureDialog(CaptureDialog& dialog);
    // Runs the dialog that asks which images a video export takes; false if
    // the user cancelled.
    virtual bool RunRangeDialog(ExportRangeDialog& dialog);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void Exit1Click();
    void Open1Click();
    void Colourise1Click();
    void Settings1Click();
    void MenuSaveCClick();
    void ExportImage1Click();
    void ExportVideo1Click();
    void ExportFolder1Click();
    void ScrollBox1Resize();
    void StatusBar1DrawPanel(chromaloom::StatusBar* statusBar, int panel, const QRect& rect);
    void FieldSliderChange(int index);

private:
    // What the open capture's browser reports.
    void ImageArrived(qint64 index, std::shared_ptr<const CaptureBrowser::Image> image);
    void ImagesCounted(qint64 images, bool complete);
    void ImportFailed(const QString& message);
    void FormDestroy();
    void LoadImagePair(const QString& fileName);
    void OpenBitmap(const QString& fileName);
    void OpenCaptureFile(const QString& fileName);
    void CloseCapture();
    // Shows the pair's colour image, from the top-left corner when `fromCorner`.
    void ShowPicture(bool fromCorner);
    void ShowImageState(const QString& text);
    // Shows no picture: the whole view black, nothing to save.
    void ClearPicture();
    void SetStatusPanels(const QString& widths);
    // The shown image's number, parity and time in the status bar.
    void DescribeShownImage();
    // Colourises with the settings now in force, from the grey copy.
    void ColouriseAgain();

    // File > Export (form1_export.cpp).
    void SetUpExports();
    // Exports the open capture on a worker thread behind a progress dialog
    // with Cancel; a failure is reported once the worker has stopped.
    void RunVideoExport(const QString& output, std::optional<chromaloom::ImageFormat> images,
                        std::int64_t start, std::int64_t count);
    // Asks for the range, then the output, then exports.
    void ExportCapture(QFileDialog& outputDialog, std::optional<chromaloom::ImageFormat> images);

    // The Colour menu (form1_colour.cpp), and how a run colours by it.
    void SetUpColour();
    void SetUpSeparation();
    void AddSeparation(chromaloom::RunOptions& options) const;
    chromaloom::RunOptions ColourRun() const;

    // The View menu's frame view (form1_frames.cpp): fields woven into
    // frames and shown in the picture's own shape.
    void SetUpFrameView();
    // The image the view shows: the colour image, or the frame woven from it.
    const chromaloom::ColourImage* ShownImage();
    // The colour image of the field that makes a frame with the one shown,
    // colourised as it is; null when it is not at hand.
    const chromaloom::ColourImage* PartnerField();
    double SampleAspect() const;

    // The View menu's zoom (form1_zoom.cpp).
    void SetUpZoom();
    // Shows the picture at `zoom` screen pixels per image pixel, keeping the
    // point of the picture at `anchor` (view coordinates) where it is.
    void SetZoom(double zoom, QPoint anchor);
    void ZoomBy(int steps, QPoint anchor);
    // The zoom at which the whole picture fits the view.
    double FittingZoom() const;
    QPoint ViewCentre() const;

    // What a decoding run shows: its status, its progress, and at its end
    // the save command and the colour picture.
    void RunStarted() override;
    void LinesDone(std::int32_t line, std::int32_t height) override;
    void RunFinished() override;
    void ShowProgress(int position);

    TForm2* Form2 = nullptr;
    chromaloom::ImagePair images_;
    chromaloom::DecoderSettings settings_;

    std::unique_ptr<CaptureBrowser> browser_;
    chromaloom::CaptureOptions captureReading_; // how the open capture is read
    std::shared_ptr<const CaptureBrowser::Image> shown_; // the capture image in view
    QString captureName_;   // the open capture's file name, for messages
    qint64 current_ = 0;
    qint64 imageCount_ = 0;
    bool countComplete_ = false;
    // Set by the first Colourise: from then on every image shown, and every
    // change of settings, is colourised at once.
    bool liveColour_ = false;
    chromaloom::ColourStage colour_ = chromaloom::ColourStage::Exact;
    // How a capture's images are separated, and the images before the one
    // shown that a frame comb reads, kept while a run reads them.
    chromaloom::Separation separation_ = chromaloom::Separation::Filter;
    mutable std::vector<std::shared_ptr<const CaptureBrowser::Image>> combKept_;
    mutable std::vector<const chromaloom::SourceImage*> combBefore_;
    chromaloom::ImagePair partner_; // the field woven with the one shown
    qint64 partnerMade_ = -1;       // its index, while its colours are current
    chromaloom::ColourImage frame_; // the frame view's picture
};

// The zoom steps of Zoom in / Zoom out and Ctrl+wheel, from 1/8 to 16.
double NextZoom(double zoom, int steps);
