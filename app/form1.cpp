#include "form1.h"

#include "capture_dialog.h"
#include "colctrls.h"
#include "index_settings.h"
#include "modal_dialog.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A large file takes seconds to load, during which the window takes no
// input: the busy cursor and a status text say so, until the load succeeds
// or fails.
class LoadingNotice {
public:
    LoadingNotice(chromaloom::StatusBar& statusBar, const QString& fileName) : statusBar_(statusBar) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        statusBar_.SetPanelText(0, QStringLiteral("Loading %1...").arg(QFileInfo(fileName).fileName()));
    }
    ~LoadingNotice() {
        statusBar_.SetPanelText(0, QString());
        QApplication::restoreOverrideCursor();
    }
    LoadingNotice(const LoadingNotice&) = delete;
    LoadingNotice& operator=(const LoadingNotice&) = delete;

private:
    chromaloom::StatusBar& statusBar_;
};

// A time in the capture to the millisecond. A time just before the start
// rounds to zero, never to "-0.000".
QString SecondsText(double seconds) {
    const double milliseconds = std::round(seconds * 1000);
    return QString::number(milliseconds == 0 ? 0.0 : milliseconds / 1000, 'f', 3);
}

// The file name patterns of every capture format the import reads.
QString CapturePatterns() {
    QStringList patterns;
    for (const std::string& format : chromaloom::CaptureFormats())
        patterns.append(QStringLiteral("*.") + QString::fromStdString(format));
    return patterns.join(QLatin1Char(' '));
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setupUi(this);
    // The stored size is that of the client area: picture view and status bar.
    resize(763, 339 + MainMenu1->sizeHint().height());
    move(13, 171);

    // Image pair absent and settings at their defaults: the members' own
    // initial values. The bands and the picture cover the whole view, so the
    // box paints no background of its own.
    ScrollBox1->viewport()->setAutoFillBackground(false);
    ScrollBoxArea->setAutoFillBackground(false);
    StatusBar1->SetPanelStyle(1, chromaloom::StatusBar::PanelStyle::OwnerDraw);

    Open1->setShortcuts(QKeySequence::Open);
    MenuSaveC->setShortcuts(QKeySequence::Save);
    Exit1->setShortcuts(QKeySequence::Quit);

    OpenDialog1 = new QFileDialog(this, QString(), QString());
    OpenDialog1->setNameFilters({QStringLiteral("Bitmaps and captures (*.bmp %1)").arg(CapturePatterns()),
                                 QStringLiteral("Bitmaps (*.bmp)"),
                                 QStringLiteral("Captures (%1)").arg(CapturePatterns()),
                                 QStringLiteral("All files (*)")});
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);

    SaveDialog1 = new QFileDialog(this, QString(), QString(), QStringLiteral("Bitmap (*.bmp)"));
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setDefaultSuffix(QStringLiteral("bmp"));
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);

    SetUpExports();

    // Commands run from the event loop rather than inside the menu's own
    // event handling, so an exception leaving a handler unwinds only through
    // the event delivery to the application object.
    connect(Open1, &QAction::triggered, this, &TForm1::Open1Click, Qt::QueuedConnection);
    connect(MenuSaveC, &QAction::triggered, this, &TForm1::MenuSaveCClick, Qt::QueuedConnection);
    connect(ExportImage1, &QAction::triggered, this, &TForm1::ExportImage1Click, Qt::QueuedConnection);
    connect(ExportVideo1, &QAction::triggered, this, &TForm1::ExportVideo1Click, Qt::QueuedConnection);
    connect(ExportFolder1, &QAction::triggered, this, &TForm1::ExportFolder1Click, Qt::QueuedConnection);
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click, Qt::QueuedConnection);
    connect(Colourise1, &QAction::triggered, this, &TForm1::Colourise1Click, Qt::QueuedConnection);
    connect(Settings1, &QAction::triggered, this, &TForm1::Settings1Click, Qt::QueuedConnection);
    connect(ScrollBox1, &chromaloom::ScrollBox::Resized, this, &TForm1::ScrollBox1Resize);
    connect(StatusBar1, &chromaloom::StatusBar::DrawPanel, this, &TForm1::StatusBar1DrawPanel);

    // Moving between a capture's images: the slider and the spin box show the
    // same number; Page Up / Page Down and Home / End work from anywhere.
    connect(FieldSlider, &QSlider::valueChanged, this, &TForm1::FieldSliderChange);
    connect(FieldSpin, &QSpinBox::valueChanged, FieldSlider, &QSlider::setValue);
    const std::pair<QAction*, std::function<int()>> moves[] = {
        {PrevImage1, [this] { return FieldSlider->value() - 1; }},
        {NextImage1, [this] { return FieldSlider->value() + 1; }},
        {FirstImage1, [] { return 0; }},
        {LastImage1, [this] { return FieldSlider->maximum(); }},
    };
    for (const auto& [action, target] : moves) {
        addAction(action);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, target = target] { FieldSlider->setValue(target()); });
    }
    setAcceptDrops(true);

    SetUpZoom();
    SetUpColour();
    SetUpSeparation();
    SetUpFrameView();
}

TForm1::~TForm1() {
    FormDestroy();
}

QString TForm1::RunFileDialog(QFileDialog& dialog) {
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void TForm1::Exit1Click() {
    close();
}

bool TForm1::RunCaptureDialog(CaptureDialog& dialog) {
    return RunModal(dialog) == QDialog::Accepted;
}

void TForm1::Open1Click() {
    const QString fileName = RunFileDialog(*OpenDialog1);
    if (fileName.isEmpty())
        return;
    OpenFile(fileName);
}

void TForm1::OpenFile(const QString& fileName) {
    if (QFileInfo(fileName).suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0)
        OpenBitmap(fileName);
    else
        OpenCaptureFile(fileName);
}

void TForm1::OpenBitmap(const QString& fileName) {
    LoadImagePair(fileName);
    CloseCapture();
    MenuSaveC->setEnabled(false);
    // An image an import made is decoded as its capture.json says: its
    // system and rate, and that system's subcarrier.
    std::string indexName;
    std::optional<chromaloom::CaptureIndex> index;
    QString unreadIndex;
    try {
        index = chromaloom::IndexBeside(QFile::encodeName(fileName).toStdString(), indexName);
    } catch (const std::exception& error) {
        unreadIndex = QString::fromStdString(error.what());
    }
    if (index) {
        std::vector<std::string> unused;
        settings_ = chromaloom::SettingsFromIndex(settings_, {}, *index, indexName, unused);
        if (Form2 != nullptr) {
            Form2->ComboBox1->setCurrentText(QString::number(settings_.SampleRate));
            Form2->ComboBox2->setCurrentIndex(settings_.ColourSystem == chromaloom::ColourSystemKind::Ntsc ? 1 : 0);
            Form2->ComboBox3->setCurrentText(QString::number(settings_.SubcarrierFreq));
        }
    }
    ShowPicture(true);
    if (!unreadIndex.isEmpty())
        throw std::runtime_error(QStringLiteral("%1 was opened with the settings as they were: %2")
                                     .arg(QFileInfo(fileName).fileName(), unreadIndex)
                                     .toStdString());
}

void TForm1::ShowPicture(bool fromCorner) {
    Image1->SetPicture(ShownImage());
    if (ZoomFit1->isChecked())
        Image1->SetZoom(FittingZoom());
    const QSizeF shown = Image1->ShownSize();
    ScrollBox1->SetRanges(int(std::lround(shown.width())), int(std::lround(shown.height())));
    ScrollBox1Resize();
    if (!fromCorner)
        return;
    // A new picture is shown from its top-left corner.
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);
}

void TForm1::CloseCapture() {
    if (!browser_)
        return;
    browser_.reset();
    shown_.reset();
    partnerMade_ = -1;
    captureName_.clear();
    current_ = imageCount_ = 0;
    countComplete_ = false;
    FieldBar->hide();
    for (QAction* action : {PrevImage1, NextImage1, FirstImage1, LastImage1, ExportVideo1, ExportFolder1})
        action->setEnabled(false);
    SetStatusPanels(QStringLiteral("120,50"));
}

void TForm1::SetStatusPanels(const QString& widths) {
    StatusBar1->SetPanelWidths(widths);
    StatusBar1->SetPanelStyle(1, chromaloom::StatusBar::PanelStyle::OwnerDraw);
}

void TForm1::OpenCaptureFile(const QString& fileName) {
    const QString shownName = QFileInfo(fileName).fileName();
    const auto fail = [&](const QString& reason) {
        throw std::runtime_error(QStringLiteral("Cannot open %1: %2").arg(shownName, reason).toStdString());
    };
    if (!QFileInfo(fileName).isFile())
        fail(QFileInfo::exists(fileName) ? QStringLiteral("it is not a file") : QStringLiteral("no such file"));
    const std::string path = QFile::encodeName(fileName).toStdString();

    // What the file says of itself decides what the dialog asks.
    chromaloom::CaptureOptions capture;
    std::optional<chromaloom::VideoSystem> stated;
    bool readsAlone = true;
    try {
        stated = chromaloom::OpenCapture(path, capture)->StatedSystem();
    } catch (const chromaloom::CaptureError&) {
        readsAlone = false;
    }
    chromaloom::ImportOptions import;
    import.Rate = settings_.SampleRate;
    if (stated) {
        import.System = *stated;
    } else {
        const bool knownFormat = std::ranges::find(chromaloom::CaptureFormats(),
                                                   QFileInfo(fileName).suffix().toLower().toStdString()) !=
                                 chromaloom::CaptureFormats().end();
        // The dialog starts from what the samples measure; bytes that do
        // not fit the format the name gives let the format be chosen.
        std::optional<chromaloom::SettledReading> measured;
        bool formatDoubted = false;
        try {
            measured = chromaloom::SettleReading(path, capture, std::nullopt);
        } catch (const chromaloom::CaptureError& error) {
            formatDoubted = error.Blamed() == chromaloom::CaptureSetting::Format && knownFormat;
        }
        CaptureDialog dialog(this, fileName, formatDoubted || (!readsAlone && !knownFormat), !readsAlone);
        if (measured)
            dialog.StartFrom(*measured);
        if (!RunCaptureDialog(dialog))
            return;
        const CaptureAnswers answers = dialog.Answers();
        capture.Format = answers.Format;
        capture.InputRate = answers.InputRate;
        import.System = answers.System;
        // The answers held against the measurement.
        try {
            capture = chromaloom::SettleReading(path, capture, import.System).Reading;
        } catch (const chromaloom::CaptureError& error) {
            fail(WithDialogField(error));
        }
    }
    try {
        chromaloom::OpenCapture(path, capture);
    } catch (const chromaloom::CaptureError& error) {
        fail(WithDialogField(error));
    }

    CloseCapture();
    captureName_ = shownName;
    // The images are decoded as the import made them: at its rate, in its system.
    settings_.SampleRate = import.Rate;
    const bool ntsc = import.System == chromaloom::VideoSystem::Ntsc;
    settings_.ColourSystem = ntsc ? chromaloom::ColourSystemKind::Ntsc : chromaloom::ColourSystemKind::Pal;
    settings_.SubcarrierFreq = ntsc ? 3579545 : 4433619;
    if (Form2 != nullptr) {
        Form2->ComboBox2->setCurrentIndex(ntsc ? 1 : 0);
        Form2->ComboBox3->setCurrentText(QString::number(settings_.SubcarrierFreq));
    }
    // The image's number, parity and time in a third panel after the progress bar.
    SetStatusPanels(QStringLiteral("120,150,50"));
    for (QAction* action : {PrevImage1, NextImage1, FirstImage1, LastImage1, ExportVideo1, ExportFolder1})
        action->setEnabled(true);
    captureReading_ = capture;
    {
        const QSignalBlocker sliderQuiet(FieldSlider);
        const QSignalBlocker spinQuiet(FieldSpin);
        FieldSlider->setRange(0, 0);
        FieldSpin->setRange(0, 0);
    }
    browser_ = std::make_unique<CaptureBrowser>(path, capture, import);
    // The browser itself receives what its worker reports, so whatever is
    // still queued when it goes (another file opened) goes with it.
    CaptureBrowser* browser = browser_.get();
    connect(browser, &CaptureBrowser::ImageReady, browser,
            [this](qint64 index, std::shared_ptr<const CaptureBrowser::Image> image) {
                ImageArrived(index, std::move(image));
            });
    connect(browser, &CaptureBrowser::Counted, browser,
            [this](qint64 images, bool complete) { ImagesCounted(images, complete); });
    connect(browser, &CaptureBrowser::Failed, browser, [this](const QString& message) { ImportFailed(message); });
    MenuSaveC->setEnabled(false);
    ShowImageState(QStringLiteral("Importing %1...").arg(shownName));
    browser_->Request(0);
}

void TForm1::ShowImageState(const QString& text) {
    if (StatusBar1->PanelCount() > 2)
        StatusBar1->SetPanelText(2, text);
}

void TForm1::FieldSliderChange(int index) {
    {
        const QSignalBlocker quiet(FieldSpin);
        FieldSpin->setValue(index);
    }
    if (!browser_ || index == current_)
        return;
    current_ = index;
    ShowImageState(QStringLiteral("Image %1: importing...").arg(index));
    browser_->Request(index);
}

void TForm1::ImageArrived(qint64 index, std::shared_ptr<const CaptureBrowser::Image> image) {
    // An image the user has already moved past is not shown.
    if (index != current_)
        return;
    const bool first = !images_.SourceBitmap || images_.SourceBitmap->Empty() || Image1->Picture() == nullptr;
    shown_ = std::move(image);
    chromaloom::SetImagePair(images_, shown_->Source);
    MenuSaveC->setEnabled(false);
    ShowPicture(first);
    if (liveColour_)
        chromaloom::Colourise(settings_, images_, *this, ColourRun());
    DescribeShownImage();
}

void TForm1::DescribeShownImage() {
    if (!shown_)
        return;
    const bool ntsc = settings_.ColourSystem == chromaloom::ColourSystemKind::Ntsc;
    ShowImageState(QStringLiteral("Image %1 of %2%3, %4 %5, %6 s%7")
                       .arg(shown_->Record.Index)
                       .arg(imageCount_)
                       .arg(countComplete_ ? QString() : QStringLiteral("+"))
                       .arg(ntsc ? QStringLiteral("frame from field") : QStringLiteral("field"))
                       .arg(shown_->Record.Parity)
                       .arg(SecondsText(shown_->Seconds))
                       .arg(shown_->Record.Filled ? QStringLiteral(", filled: no picture found here") : QString()));
}

void TForm1::ImagesCounted(qint64 images, bool complete) {
    imageCount_ = images;
    countComplete_ = complete;
    const int last = int(std::clamp<qint64>(images - 1, 0, INT32_MAX));
    {
        const QSignalBlocker sliderQuiet(FieldSlider);
        const QSignalBlocker spinQuiet(FieldSpin);
        FieldSlider->setRange(0, last);
        FieldSpin->setRange(0, last);
        FieldSlider->setPageStep(std::max(1, last / 20));
    }
    FieldBar->setVisible(images > 1);
    // Past the end once the end is known: the last image instead.
    if (complete && current_ > last)
        FieldSlider->setValue(last);
    else if (shown_ && shown_->Record.Index == current_)
        DescribeShownImage();
}

void TForm1::ImportFailed(const QString& message) {
    // A capture that never showed an image of its own leaves none of the
    // last file's on screen either.
    if (!shown_)
        ClearPicture();
    ShowImageState(QStringLiteral("Cannot import: %1").arg(message));
    throw std::runtime_error(QStringLiteral("Cannot import %1: %2").arg(captureName_, message).toStdString());
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return;
    event->acceptProposedAction();
    // Opened from the event loop, so the drag has ended before any dialog.
    const QString fileName = urls.front().toLocalFile();
    QMetaObject::invokeMethod(this, [this, fileName] { OpenFile(fileName); }, Qt::QueuedConnection);
}

void TForm1::LoadImagePair(const QString& fileName) {
    const LoadingNotice notice(*StatusBar1, fileName);
    chromaloom::LoadImagePair(images_, QFile::encodeName(fileName).toStdString());
}

void TForm1::ClearPicture() {
    Image1->SetPicture(nullptr);
    images_.SourceBitmap.reset();
    images_.ColourBitmap.reset();
    MenuSaveC->setEnabled(false);
    ScrollBox1->SetRanges(0, 0);
    ScrollBox1Resize();
    Image1->update();
}

void TForm1::changeEvent(QEvent* event) {
    // Back from any dialog, however it was answered (or from another
    // program), the keys go to the picture: Home, End and the pages move
    // between images rather than within the image number's box. Queued, so
    // that it follows the focus the toolkit gives back to the window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isActiveWindow())
                    ScrollBox1->setFocus(Qt::ActiveWindowFocusReason);
            },
            Qt::QueuedConnection);
    QMainWindow::changeEvent(event);
}

void TForm1::FormDestroy() {
    browser_.reset();
    Image1->SetPicture(nullptr);
    images_.SourceBitmap.reset();
    images_.ColourBitmap.reset();
}

void TForm1::Colourise1Click() {
    liveColour_ = true;
    chromaloom::Colourise(settings_, images_, *this, ColourRun());
}

void TForm1::ColouriseAgain() {
    if (!images_.SourceBitmap || images_.SourceBitmap->Empty())
        return;
    // From the grey copy again, so that no mark of the last run's burst
    // window stays where the new settings put none.
    chromaloom::SetImagePair(images_, *images_.SourceBitmap);
    chromaloom::Colourise(settings_, images_, *this, ColourRun());
}

void TForm1::Settings1Click() {
    if (RunModal(*Form2) != QDialog::Accepted)
        return;
    settings_ = Form2->Settings();
    if (liveColour_)
        ColouriseAgain();
}

void TForm1::MenuSaveCClick() {
    // Nothing to write without a colour image (the command is then disabled).
    if (!images_.ColourBitmap)
        return;
    const QString fileName = RunFileDialog(*SaveDialog1);
    if (fileName.isEmpty())
        return;
    chromaloom::SaveBmp24(*images_.ColourBitmap, QFile::encodeName(fileName).toStdString());
}

void TForm1::ScrollBox1Resize() {
    // Fitted to the window, the picture follows the window's size.
    if (ZoomFit1->isChecked() && images_.ColourBitmap && FittingZoom() != Image1->Zoom()) {
        ShowPicture(false);
        return;
    }
    int bandHeight = ScrollBox1->ClientHeight();
    int bandWidth = ScrollBox1->ClientWidth();
    if (images_.ColourBitmap) {
        bandHeight = std::max(bandHeight - ScrollBox1->VertRange(), 0);
        bandWidth = std::max(bandWidth - ScrollBox1->HorzRange(), 0);
    }
    Shape1->resize(Shape1->width(), bandHeight);
    Shape2->resize(bandWidth, Shape2->height());
}

void TForm1::StatusBar1DrawPanel(chromaloom::StatusBar*, int, const QRect& rect) {
    ProgressBar1->setGeometry(rect);
}

void TForm1::RunStarted() {
    StatusBar1->SetPanelText(0, QStringLiteral("Colourising..."));
}

void TForm1::LinesDone(std::int32_t line, std::int32_t height) {
    // The bar runs from 0 at line 3 and stands still on every eighth line.
    if (line % 8 != 0)
        ShowProgress(static_cast<int>((100 * std::int64_t{line} - 300) / (height - 6)));
}

void TForm1::RunFinished() {
    StatusBar1->SetPanelText(0, QString());
    ShowProgress(0);
    // A run made before any image was opened leaves nothing to save.
    MenuSaveC->setEnabled(images_.ColourBitmap != nullptr);
    // A woven frame is made again from the colours just decoded, its
    // partner's with the same settings.
    partnerMade_ = -1;
    if (FrameView1->isChecked() && images_.ColourBitmap)
        ShowPicture(false);
    ScrollBox1->repaint();
}

void TForm1::ShowProgress(int position) {
    // The event loop is held up during a run: draw the bar now, when it moves.
    if (ProgressBar1->value() == position)
        return;
    ProgressBar1->setValue(position);
    ProgressBar1->repaint();
}
