/*
 * Drives the main window, its capture browser, its dialogs and its exports with real capture
 * files, and compares what they show or write with results made separately. A synthetic PAL
 * capture is written to a temporary folder and imported straight through, and the window's images
 * and colours must match that import and a fresh decoding of it. Imports run on a worker, so a
 * test polls for an image before it looks at what depends on it. Menu choices outlast a window, so
 * the tests that change one put it back.
 */
#include "capture_index.h"
#include "capture_dialog.h"
#include "export_range_dialog.h"
#include "capture_files.h"
#include "capture_signal.h"
#include "recording_application.h"
#include "window_driver.h"

#include "import.h"
#include "open_capture.h"
#include "run.h"
#include "separation.h"

#include "bmp_writer.h"
#include "video_export.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QProcess>
#include <QScrollBar>
#include <QWheelEvent>
#include <QDialogButtonBox>
#include <QMimeData>
#include <QPushButton>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <vector>

namespace {

// In hertz. The dialog's answer, the direct imports and the command line's runs use this same
// rate, without which their images could not be compared sample for sample.
constexpr double CaptureRate = 28636363;

// Imports run on a worker thread; under the sanitizers on a busy machine one
// can take several seconds.
constexpr int ImportWaitMs = 60000;

// The window with its capture dialog answered by the test: `answer` fills
// it in and says whether the user pressed OK.
bool AnswerPal(CaptureDialog& dialog) {
    // The 'f' format with no decimals gives "28636363". QString::number's default of six
    // significant digits would give "2.86364e+07", which is another rate.
    dialog.RateBox->setCurrentText(QString::number(CaptureRate, 'f', 0));
    // Index 0 is PAL and index 1 NTSC.
    dialog.SystemBox->setCurrentIndex(0);
    dialog.accept();
    return true;
}

// Overrides the two hooks through which the form runs its dialogs, so no modal loop waits for a
// user. The form hands over the dialog, the test's function fills it in, and the returned bool
// stands for OK or Cancel.
class CaptureForm : public ScriptedForm {
public:
    // Can be replaced in the middle of a test. A replacement that captures locals by reference
    // must not be called after they are gone.
    std::function<bool(CaptureDialog&)> answer = AnswerPal;
    // Counted before the answer is given, so a cancelled dialog counts too.
    int dialogsShown = 0;
    // The images a video export takes: unless set, the whole capture.
    std::function<void(ExportRangeDialog&)> range = [](ExportRangeDialog&) {};

protected:
    // The range dialog is accepted whatever `range` does. An export is limited by changing the
    // dialog's boxes, not by the result here.
    bool RunRangeDialog(ExportRangeDialog& dialog) override {
        range(dialog);
        return true;
    }
    bool RunCaptureDialog(CaptureDialog& dialog) override {
        ++dialogsShown;
        return answer(dialog);
    }
};

// The member order matters: form2 is built from form1's pointer, so form1 has to come first.
// Members are destroyed in reverse, so form2 goes while form1 still exists.
struct CaptureWindows {
    std::unique_ptr<CaptureForm> form1 = std::make_unique<CaptureForm>();
    std::unique_ptr<TForm2> form2 = std::make_unique<TForm2>(form1.get());
    CaptureWindows() {
        form1->SetSettingsDialog(form2.get());
        form1->show();
    }
};

// An 8-bit capture of PAL colour bars, 0.2 s long from five lines before a field: nine whole fields, the tenth cut
// short.
QString WriteBars(const QTemporaryDir& dir, const QString& name = QStringLiteral("bars.u8")) {
    chromaloom::testing::CaptureSignalOptions options;
    // Five lines of 64 µs are 0.32 ms, so the ninth field ends at 180.32 ms and the tenth would
    // end at 200.32 ms, just past the capture's 200 ms. A longer capture would change the count of
    // nine that the tests rely on.
    options.Seconds = 0.2;
    const std::vector<float> codes = chromaloom::testing::QuantiseTo8Bits(chromaloom::testing::MakeCapture(options));
    std::vector<float> levels(codes.size());
    // Codes from 0 to 255 become levels from 0 to 1, the scale handed to WriteCapture: code 51
    // becomes 0.2 and 255 becomes 1.0.
    for (std::size_t i = 0; i < codes.size(); ++i)
        levels[i] = codes[i] / 255.0f;
    const QString path = dir.filePath(name);
    chromaloom::testing::WriteCapture(path.toStdString(), chromaloom::testing::CaptureKind::U8, levels, options.Rate);
    return path;
}

// Every image of the capture as an import straight through makes them.
std::vector<chromaloom::SourceImage> ImportAll(const QString& path) {
    chromaloom::CaptureOptions capture;
    // No format is given here, so it has to follow from the file's extension.
    capture.InputRate = CaptureRate;
    const auto source = chromaloom::OpenCapture(path.toStdString(), capture);
    // The importer is made from *source, which is declared first and so outlives it. `image` and
    // `record` are filled anew by each call of Next, and the vector keeps a copy of the image.
    chromaloom::Importer importer(*source, chromaloom::ImportOptions{});
    std::vector<chromaloom::SourceImage> images;
    chromaloom::SourceImage image;
    chromaloom::ImageRecord record;
    while (importer.Next(image, record))
        images.push_back(image);
    return images;
}

// The sizes are compared first, because the loop reads b's rows with a's width and height. Rows
// are then compared over their width, so bytes beyond it would not count.
bool SameSamples(const chromaloom::SourceImage& a, const chromaloom::SourceImage& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (std::int32_t y = 0; y < a.Height(); ++y)
        if (!std::equal(a.Row(y), a.Row(y) + a.Width(), b.Row(y)))
            return false;
    return true;
}

// False while no source image is there, so it can be polled from the moment a file is opened. It
// compares samples, not indexes, so a test that cares about the index checks CurrentImage() as
// well.
bool Shows(const TForm1& form, const chromaloom::SourceImage& image) {
    return form.Images().SourceBitmap && SameSamples(*form.Images().SourceBitmap, image);
}

// The colour image a fresh decoding run makes of `image`.
std::vector<std::uint8_t> ColourOf(const chromaloom::SourceImage& image, const chromaloom::DecoderSettings& settings,
                                   const chromaloom::RunOptions& options) {
    // Starts from a new image pair, so the result owes nothing to images decoded earlier. That
    // makes it the reference for a window that has already moved through several images.
    chromaloom::ImagePair pair;
    chromaloom::SetImagePair(pair, image);
    chromaloom::UnwatchedRun quiet;
    chromaloom::Colourise(settings, pair, quiet, options);
    const chromaloom::ColourImage& colour = *pair.ColourBitmap;
    // Whole strides are copied, any padding included, just as ShownColour does. The two vectors
    // can therefore be compared directly.
    return {colour.Bits(), colour.Bits() + colour.Stride() * std::size_t(colour.Height())};
}

// The stage defaults to Exact, which is also what the window's Colour menu starts with. A test
// that chooses Standard has to pass it here too.
std::vector<std::uint8_t> ColourOf(const chromaloom::SourceImage& image, const chromaloom::DecoderSettings& settings,
                                   chromaloom::ColourStage stage = chromaloom::ColourStage::Exact) {
    return ColourOf(image, settings, chromaloom::RunOptions(chromaloom::DecodePath::Fast, 0, stage));
}

// Needs a colour image to be present, as it dereferences the pointer unchecked. The bytes are
// copied, so a result taken before a menu choice can still be compared after the window has
// decoded again.
std::vector<std::uint8_t> ShownColour(const TForm1& form) {
    const chromaloom::ColourImage& colour = *form.Images().ColourBitmap;
    return {colour.Bits(), colour.Bits() + colour.Stride() * std::size_t(colour.Height())};
}

} // namespace

// The tests share one capture, bars_, and its reference images, images_, both made in initTestCase
// and only read afterwards. The configuration folder is shared too, so a choice left changed by
// one test would be what the next test's window starts with.
class CaptureWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString bars_;
    std::vector<chromaloom::SourceImage> images_;

private slots:
    void initTestCase() {
        // The capture dialog's answers are kept apart from the user's own.
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
        bars_ = WriteBars(dir_);
        images_ = ImportAll(bars_);
        // The tests index up to images_[8]. A failure here makes Qt Test skip the test functions,
        // so none of them reads past the end.
        QCOMPARE(images_.size(), std::size_t{9});
    }
    // The list belongs to the application, which outlives the tests. Without this, an error from
    // one test would upset the next one's counts.
    void init() { RecordingApplication::Instance().errors.clear(); }

    void BrowsesTheImagesWithTheKeysSliderAndSpinBox() {
        CaptureWindows windows;
        CaptureForm& form = *windows.form1;
        QVERIFY(!form.FieldBar->isVisible());
        form.OpenFile(bars_);
        QCOMPARE(form.dialogsShown, 1);
        // OpenFile returns before the worker has delivered an image, so the first image has to be
        // waited for. The count of nine is waited for separately, as it is known only when the
        // import reaches the capture's end.
        QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[0]), ImportWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(form.ImageCount(), qint64(9), ImportWaitMs);
        // Once the end is found the count is exact, also for the image already shown.
        QTRY_VERIFY2_WITH_TIMEOUT(form.StatusBar1->PanelText(2).startsWith(QStringLiteral("Image 0 of 9, field ")),
                                  qPrintable(form.StatusBar1->PanelText(2)), ImportWaitMs);
        QVERIFY(form.FieldBar->isVisible());
        QCOMPARE(form.FieldSlider->maximum(), 8);
        QCOMPARE(form.FieldSpin->maximum(), 8);
        QVERIFY(!form.MenuSaveC->isEnabled());

        // The rows depend on their order, since each move starts where the one before it stopped.
        // Page Down at 8 stays at 8, and Page Up at 0 stays at 0.
        const struct {
            std::function<void()> move;
            int expected;
        } steps[] = {
            {[&] { QTest::keyClick(&form, Qt::Key_PageDown); }, 1},
            {[&] { QTest::keyClick(&form, Qt::Key_PageDown); }, 2},
            {[&] { QTest::keyClick(&form, Qt::Key_End); }, 8},
            {[&] { QTest::keyClick(&form, Qt::Key_PageDown); }, 8},
            {[&] { QTest::keyClick(&form, Qt::Key_PageUp); }, 7},
            {[&] { QTest::keyClick(&form, Qt::Key_Home); }, 0},
            {[&] { QTest::keyClick(&form, Qt::Key_PageUp); }, 0},
            {[&] { form.FieldSpin->setValue(5); }, 5},
            {[&] { form.FieldSlider->setValue(3); }, 3},
        };
        for (const auto& step : steps) {
            step.move();
            QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[std::size_t(step.expected)]), ImportWaitMs);
            QCOMPARE(form.CurrentImage(), qint64(step.expected));
            // Whichever control made the move, the slider and the spin box must both end at the
            // new index.
            QCOMPARE(form.FieldSlider->value(), step.expected);
            QCOMPARE(form.FieldSpin->value(), step.expected);
            QVERIFY2(
                form.StatusBar1->PanelText(2).startsWith(QStringLiteral("Image %1 of 9, field ").arg(step.expected)),
                qPrintable(form.StatusBar1->PanelText(2)));
        }
        // Consecutive fields alternate in parity; times step by a field's 20 ms.
        const QString third = form.StatusBar1->PanelText(2);
        // The last step left image 3 showing, so `third` describes image 3 and Page Down brings
        // image 4.
        QTest::keyClick(&form, Qt::Key_PageDown);
        QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[4]), ImportWaitMs);
        // "field " is six characters long, so the character taken is the first one after it, the
        // parity. The offset found in the first text serves the second too, as "Image 3 of 9" and
        // "Image 4 of 9" are equally long.
        QVERIFY(third.mid(third.indexOf("field ") + 6, 1) !=
                form.StatusBar1->PanelText(2).mid(third.indexOf("field ") + 6, 1));

        // A bitmap afterwards is shown as ever, without the browser.
        form.OpenFile(TestData("golden/inputs/random_960x20.bmp"));
        QCOMPARE(form.Browser(), nullptr);
        QVERIFY(!form.FieldBar->isVisible());
        // Panels 0 and 1 remain. Panel 2, which held the capture's position, is gone.
        QCOMPARE(form.StatusBar1->PanelCount(), 2);
        QCOMPARE(form.Images().SourceBitmap->Width(), 960);
    }

    // Far back, past what the browser keeps, the image is imported again from
    // the start and is the same one.
    void AnImageNoLongerKeptIsImportedAgain() {
        chromaloom::CaptureOptions capture;
        capture.InputRate = CaptureRate;
        CaptureBrowser browser(bars_.toStdString(), capture, chromaloom::ImportOptions{}, 1);
        QSignalSpy ready(&browser, &CaptureBrowser::ImageReady);
        // The order jumps forwards and back, so requests 1, 0 and 5 each lie behind the image
        // asked for just before.
        for (const qint64 index : {6, 1, 7, 0, 5}) {
            // Emptied before the request, so the wait for one signal and the reading of
            // ready.at(0) concern this index and not the last one.
            ready.clear();
            browser.Request(index);
            QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, ImportWaitMs);
            QCOMPARE(ready.at(0).at(0).toLongLong(), index);
            // The signal carries the index and a shared pointer. Holding the pointer keeps the
            // image valid whatever the browser drops meanwhile.
            const auto image = ready.at(0).at(1).value<std::shared_ptr<const CaptureBrowser::Image>>();
            QVERIFY(SameSamples(image->Source, images_[std::size_t(index)]));
            QCOMPARE(image->Record.Index, index);
        }
    }

    // In a capture of several segments an image far back is imported again
    // from its own segment's start, found by a seek; it is the image the
    // import from the capture's start makes, with its index, also where a
    // silence across the segments' edge made images be filled in.
    void AFarImageIsFoundAgainFromItsSegment() {
        chromaloom::testing::CaptureSignalOptions signal;
        // At 5 MHz a 20 ms field takes 100,000 samples, so 2.3 s hold about 115 fields, enough for
        // the indexes up to 110 used below.
        signal.Rate = 5e6;
        signal.Seconds = 2.3;
        std::vector<float> samples = chromaloom::testing::MakeCapture(signal);
        // Samples 4,000,000 to 6,500,000 are 0.8 s to 1.3 s, or roughly fields 40 to 65. Images 55
        // and 57 therefore have no signal of their own and must be filled in, while 2 and 108 lie
        // well outside.
        std::fill(samples.begin() + 4000000, samples.begin() + 6500000, 0.0f);
        const QString path = dir_.filePath(QStringLiteral("long.f32"));
        chromaloom::testing::WriteCapture(path.toStdString(), chromaloom::testing::CaptureKind::F32, samples,
                                          signal.Rate);
        const chromaloom::CaptureOptions capture{"f32", signal.Rate};
        std::vector<chromaloom::SourceImage> all;
        std::vector<bool> filled;
        {
            // The block closes this reader and its importer before a browser opens the same file.
            const auto source = chromaloom::OpenCapture(path.toStdString(), capture);
            chromaloom::Importer importer(*source, chromaloom::ImportOptions{});
            chromaloom::SourceImage image;
            chromaloom::ImageRecord record;
            while (importer.Next(image, record)) {
                all.push_back(image);
                filled.push_back(record.Filled);
            }
        }
        // Index 110 is requested below, so there must be at least 111 images.
        QVERIFY(all.size() > 110);
        QVERIFY(filled[55] && filled[57] && !filled[2] && !filled[108]);
        // Set before either browser is made, so the first writes its counts into the test's own
        // folder and the second looks for them there.
        qputenv("CHROMALOOM_CACHE", dir_.filePath(QStringLiteral("counts")).toUtf8());
        const qint64 last = qint64(all.size()) - 1;
        // Requests the indexes in the order given. Each image must have the samples, the index and
        // the filled mark that the straight import gave it, so an import resumed in the middle
        // cannot be off by an image unnoticed.
        const auto visit = [&](CaptureBrowser& browser, std::initializer_list<qint64> indexes) {
            QSignalSpy ready(&browser, &CaptureBrowser::ImageReady);
            for (const qint64 index : indexes) {
                ready.clear();
                browser.Request(index);
                QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, ImportWaitMs);
                const auto image = ready.at(0).at(1).value<std::shared_ptr<const CaptureBrowser::Image>>();
                QVERIFY2(SameSamples(image->Source, all[std::size_t(index)]), qPrintable(QString::number(index)));
                QCOMPARE(image->Record.Index, index);
                // An element of std::vector<bool> is a proxy object, and QCOMPARE needs the same
                // type on both sides, hence the conversion.
                QCOMPARE(image->Record.Filled, bool(filled[std::size_t(index)]));
            }
        };
        {
            CaptureBrowser browser(path.toStdString(), capture, chromaloom::ImportOptions{}, 1);
            // The jumps go from near the end to near the start and back, with a stop at 55 in the
            // filled stretch. Going from 110 to 2 and on to 108 leaves little for neighbouring
            // images to help with.
            visit(browser, {110, 2, 108, 55, 109, 3, last});
        }
        // The segments' counts are kept when the capture is closed; opened
        // again, its last image is found from them.
        QVERIFY(!QDir(dir_.filePath(QStringLiteral("counts"))).isEmpty());
        // The first browser was destroyed at the end of its block, which closed the capture. This
        // one starts with no images and is asked for the last one first.
        CaptureBrowser again(path.toStdString(), capture, chromaloom::ImportOptions{}, 1);
        visit(again, {last, 1, 57});
        qunsetenv("CHROMALOOM_CACHE");
    }

    void ColourFollowsEveryImageAndSettingOnceColourised() {
        CaptureWindows windows;
        CaptureForm& form = *windows.form1;
        form.OpenFile(bars_);
        QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[0]), ImportWaitMs);
        QTest::keyClick(&form, Qt::Key_PageDown);
        QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[1]), ImportWaitMs);
        // Not yet colourised: the grey copy.
        QCOMPARE(form.Images().ColourBitmap->Row(100)[3 * 400], images_[1].Row(100)[400]);

        QVERIFY(Choose(form.Colourise1));
        QVERIFY(form.MenuSaveC->isEnabled());
        QCOMPARE(ShownColour(form), ColourOf(images_[1], form.Settings()));
        // A step forwards, a jump ahead and a jump back, with no new choice of Colourise in
        // between.
        for (const int index : {2, 6, 3}) {
            form.FieldSlider->setValue(index);
            QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[std::size_t(index)]), ImportWaitMs);
            // There is no further wait here. Once the new source image shows, its colour must
            // already be there, or the last image's colour would stand beside it.
            QCOMPARE(ShownColour(form), ColourOf(images_[std::size_t(index)], form.Settings()));
            QVERIFY(form.MenuSaveC->isEnabled());
        }

        // Arranged before the menu choice, because the choice opens a modal dialog and would not
        // return to the test until something closed it.
        WhenModal<TForm2>(*this, [](TForm2& dialog) {
            dialog.SatScroll->setValue(20);
            dialog.ComboBox1->setCurrentText(QStringLiteral("17734475"));
            dialog.accept();
        });
        QVERIFY(Choose(form.Settings1));
        QCOMPARE(form.Settings().Saturation, 20);
        // The slider was left at 3, so accepting the dialog must have decoded that same image
        // again with the new settings.
        QCOMPARE(ShownColour(form), ColourOf(images_[3], form.Settings()));
    }

    // View > Frames: a field woven with its partner, both colourised, shown
    // with the samples' aspect; Fit fits the whole frame.
    void FrameViewWeavesTheFieldsAtTheirAspect() {
        CaptureWindows windows;
        CaptureForm& form = *windows.form1;
        form.resize(760, 700);
        form.OpenFile(bars_);
        QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[0]), ImportWaitMs);
        QVERIFY(Choose(form.Colourise1));
        // Image 1 has a neighbour on both sides, so its partner exists whichever parity it has.
        form.FieldSlider->setValue(1);
        QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[1]), ImportWaitMs);
        const std::int64_t parity = form.Browser()->Kept(1)->Record.Parity;
        // A field of parity 1 is woven with the field after it, any other with the one before. For
        // image 1 that is image 2 or image 0.
        const std::size_t partner = parity == 1 ? 2 : 0;
        QTRY_VERIFY_WITH_TIMEOUT(form.Browser()->Kept(std::int64_t(partner)) != nullptr, ImportWaitMs);

        QVERIFY(Choose(form.FrameView1));
        const chromaloom::ColourImage* frame = form.Image1->Picture();
        // The frame is a picture of its own, with two rows for each row of the field. The colour
        // image it was made from stays as it was.
        QVERIFY(frame != form.Images().ColourBitmap.get());
        QCOMPARE(frame->Height(), 2 * images_[1].Height());
        const std::vector<std::uint8_t> shown = ColourOf(images_[1], form.Settings());
        const std::vector<std::uint8_t> other = ColourOf(images_[partner], form.Settings());
        const std::size_t stride = frame->Stride();
        for (const int row : {0, 100, 200, 311}) {
            // Parity 1 puts the shown field on the even rows. Field row 100 is then frame row 200
            // and its partner's row 100 is 201; with the other parity the two change places.
            const int shownRow = 2 * row + (parity == 1 ? 0 : 1), otherRow = 2 * row + (parity == 1 ? 1 : 0);
            // Compares three bytes a pixel and leaves out any padding. The field's bytes are
            // stepped through with the frame's stride, which relies on both pictures being equally
            // wide.
            QVERIFY(std::equal(frame->Row(shownRow), frame->Row(shownRow) + 3 * frame->Width(),
                               shown.begin() + std::ptrdiff_t(stride * std::size_t(row))));
            QVERIFY(std::equal(frame->Row(otherRow), frame->Row(otherRow) + 3 * frame->Width(),
                               other.begin() + std::ptrdiff_t(stride * std::size_t(row))));
        }
        // 15 MHz PAL samples are 64/65 as wide as they are high.
        QCOMPARE(form.Image1->Aspect(), 64.0 / 65.0);
        form.ZoomFit1->setChecked(true);
        const QSizeF fitted = form.Image1->ShownSize();
        QVERIFY(fitted.width() <= form.ScrollBox1->width() + 0.5);
        QVERIFY(fitted.height() <= form.ScrollBox1->height() + 0.5);
        // At least one side must reach the scroll box to within a pixel. The two checks above
        // would also pass for a picture that was merely small.
        QVERIFY(std::abs(fitted.width() - form.ScrollBox1->width()) < 1 ||
                std::abs(fitted.height() - form.ScrollBox1->height()) < 1);

        // Back to the fields: the colour image itself, a sample a pixel.
        QVERIFY(Choose(form.FieldView1));
        QCOMPARE(form.Image1->Picture(), form.Images().ColourBitmap.get());
        QCOMPARE(form.Image1->Aspect(), 1.0);
    }

    // The partner field is coloured on the worker, without a word in the
    // status bar or a step of the progress bar; meanwhile the frame shows
    // the field's own lines twice.
    void ThePartnerFieldIsColouredQuietly() {
        CaptureWindows windows;
        CaptureForm& form = *windows.form1;
        form.OpenFile(bars_);
        QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[0]), ImportWaitMs);
        QVERIFY(Choose(form.Colourise1));
        form.FieldSlider->setValue(1);
        QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[1]), ImportWaitMs);
        const bool first = form.Browser()->Kept(1)->Record.Parity == 1;
        const std::size_t partner = first ? 2 : 0;
        QTRY_VERIFY_WITH_TIMEOUT(form.Browser()->Kept(std::int64_t(partner)) != nullptr, ImportWaitMs);

        QList<int> positions;
        // Connected after the first colouring is over, so the list holds only steps made while the
        // partner is coloured.
        connect(form.ProgressBar1, &QProgressBar::valueChanged, this,
                [&](int position) { positions.append(position); });
        // Triggered directly, so that the test can look at the window while the partner is still
        // being coloured, which the next line confirms.
        form.FrameView1->trigger();
        QVERIFY(form.Colourising());
        const chromaloom::ColourImage* frame = form.Image1->Picture();
        const std::size_t width = 3 * std::size_t(frame->Width());
        // Rows 200 and 201 both come from field row 100, so they are equal until the partner's row
        // replaces one of them.
        QVERIFY(std::equal(frame->Row(200), frame->Row(200) + width, frame->Row(201)));

        QVERIFY(WaitForColours());
        QVERIFY(positions.isEmpty());
        QCOMPARE(form.StatusBar1->PanelText(0), QString());
        // Asked for again, as the picture shown may be another object once the partner's colours
        // have arrived.
        frame = form.Image1->Picture();
        const std::vector<std::uint8_t> other = ColourOf(images_[partner], form.Settings());
        // With parity 1 the field keeps the even rows, so its partner's row 100 is frame row 201,
        // otherwise 200.
        const int otherRow = first ? 201 : 200;
        QVERIFY(std::equal(frame->Row(otherRow), frame->Row(otherRow) + width,
                           other.begin() + std::ptrdiff_t(frame->Stride() * 100)));
    }

    // An image an import made is decoded as the capture.json beside it says;
    // an index that cannot be read is reported, and the image still opens.
    void AnImageBesideItsIndexTakesItsSettings() {
        QDir(dir_.path()).mkdir(QStringLiteral("ntsc"));
        const QString image = dir_.filePath(QStringLiteral("ntsc/000000.bmp"));
        QVERIFY(QFile::copy(TestData("standard/ntsc_bars_960x32.bmp"), image));
        chromaloom::CaptureIndex index;
        // The index states the system and the rate but no subcarrier. The 3579545 expected below
        // must therefore follow from NTSC.
        index.System = chromaloom::VideoSystem::Ntsc;
        index.Rate = 14318181;
        const QString indexPath = dir_.filePath(QStringLiteral("ntsc/capture.json"));
        chromaloom::SaveCaptureIndex(index, indexPath.toStdString());
        CaptureWindows windows;
        CaptureForm& form = *windows.form1;
        form.OpenFile(image);
        QCOMPARE(form.Settings().ColourSystem, chromaloom::ColourSystemKind::Ntsc);
        QCOMPARE(form.Settings().SubcarrierFreq, 3579545);
        QCOMPARE(form.Settings().SampleRate, 14318181);
        // The settings dialog is checked as well as the window, as the two hold the settings
        // separately and must agree after an image is opened.
        const chromaloom::DecoderSettings shown = windows.form2->Settings();
        QCOMPARE(shown.ColourSystem, chromaloom::ColourSystemKind::Ntsc);
        QCOMPARE(shown.SubcarrierFreq, 3579545);
        QCOMPARE(shown.SampleRate, 14318181);

        {
            // Truncating and writing an opening brace with one key leaves JSON that cannot be
            // parsed. The block ends before the image is opened again, so the text has reached the
            // disk by then.
            QFile broken(indexPath);
            QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
            broken.write("{\"system\": ");
        }
        form.answers = {image};
        QVERIFY(Choose(form.Open1));
        auto& errors = RecordingApplication::Instance().errors;
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].text.contains(QStringLiteral("capture.json")), qPrintable(errors[0].text));
        QVERIFY(form.Images().ColourBitmap != nullptr);
    }

    // The Colour menu chooses the decoder's last stage for the picture and
    // is remembered by the next window.
    void ColourMenuChoosesTheStageAndIsRemembered() {
        {
            CaptureWindows windows;
            CaptureForm& form = *windows.form1;
            QVERIFY(form.ColourExact1->isChecked());
            form.OpenFile(bars_);
            QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[0]), ImportWaitMs);
            QVERIFY(Choose(form.Colourise1));
            QCOMPARE(ShownColour(form), ColourOf(images_[0], form.Settings()));
            QVERIFY(Choose(form.ColourStandard1));
            QCOMPARE(form.Colour(), chromaloom::ColourStage::Standard);
            QCOMPARE(ShownColour(form), ColourOf(images_[0], form.Settings(), chromaloom::ColourStage::Standard));
            // The two stages must differ on these bars. If they did not, the comparison above
            // would pass whichever stage the window used.
            QVERIFY(ShownColour(form) != ColourOf(images_[0], form.Settings()));
        }
        CaptureWindows windows;
        QVERIFY(windows.form1->ColourStandard1->isChecked());
        QCOMPARE(windows.form1->Colour(), chromaloom::ColourStage::Standard);
        // Put back, because the choice is remembered and other tests compare with Exact. The third
        // window shows that this choice was remembered too.
        QVERIFY(Choose(windows.form1->ColourExact1));
        CaptureWindows again;
        QCOMPARE(again.form1->Colour(), chromaloom::ColourStage::Exact);
    }

    // Colour > Frame comb: the image shown is decoded with the images before
    // it that the window holds, as a run given them decodes it; the choice is
    // kept for the next window.
    void SeparationMenuCombsWithTheImagesBeforeAndIsRemembered() {
        {
            CaptureWindows windows;
            CaptureForm& form = *windows.form1;
            QVERIFY(form.SeparationFilter1->isChecked());
            form.OpenFile(bars_);
            QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[0]), ImportWaitMs);
            constexpr std::size_t Shown = 8;
            // Walks through the capture one image at a time, so that the window has met the images
            // before the last one when the comb asks for them.
            for (std::size_t index = 1; index <= Shown; ++index) {
                QTest::keyClick(&form, Qt::Key_PageDown);
                QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[index]), ImportWaitMs);
            }
            QVERIFY(Choose(form.Colourise1));
            const std::vector<std::uint8_t> filtered = ShownColour(form);
            QVERIFY(Choose(form.SeparationFrameComb1));

            // The reference takes the form's own colour stage, so that the separation is all that
            // sets it apart from the plain decoding.
            chromaloom::RunOptions comb(chromaloom::DecodePath::Fast, 0, form.Colour());
            comb.Separating = chromaloom::Separation::FrameComb;
            std::vector<const chromaloom::SourceImage*> before;
            const auto back = chromaloom::ImagesBefore(comb.Separating, form.Settings().ColourSystem);
            // The images before are listed nearest first: k = 1 is images_[7] and k = 8 is
            // images_[0]. Places further back than the capture's start are null. The pointers
            // refer to images_, which outlives the run.
            for (std::size_t k = 1; k <= std::size_t(back); ++k)
                before.push_back(k <= Shown ? &images_[Shown - k] : nullptr);
            comb.Before = before;
            QCOMPARE(ShownColour(form), ColourOf(images_[Shown], form.Settings(), comb));
            // Shows that the comb changed the picture, as an ignored choice would leave the
            // filter's result on screen.
            QVERIFY(ShownColour(form) != filtered);
        }
        CaptureWindows windows;
        QVERIFY(windows.form1->SeparationFrameComb1->isChecked());
        // Put back for the tests that follow, which take the filter as the starting choice.
        QVERIFY(Choose(windows.form1->SeparationFilter1));
        CaptureWindows again;
        QVERIFY(again.form1->SeparationFilter1->isChecked());
    }

    void TheDialogAsksOnlyWhatTheFileLeavesOutAndRemembersIt() {
        CaptureWindows windows;
        CaptureForm& form = *windows.form1;
        QStringList offered, startedFrom;
        QList<bool> asked;    // format, rate
        QList<bool> okStates; // for each rate typed, in order
        form.answer = [&](CaptureDialog& dialog) {
            for (int i = 0; i < dialog.RateBox->count(); ++i)
                offered.append(dialog.RateBox->itemText(i));
            asked = {dialog.FormatBox->isEnabled(), dialog.RateBox->isEnabled()};
            // The test's hook does not show the dialog, so isVisible() would be false for the
            // label in any case. isVisibleTo() tells whether it would appear with the dialog.
            startedFrom = {dialog.RateBox->currentText(), dialog.SystemBox->currentText(),
                           dialog.MeasuredLabel->isVisibleTo(&dialog) ? dialog.MeasuredLabel->text() : QString()};
            QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            // OK must be off for text that is no number, for zero, for 1000 and for 28.6e9. It
            // must come back on for a usable rate with a fraction, which is also the rate left in
            // the box.
            for (const char* rate : {"fast", "0", "1000", "28.6e9", "28636363.636"}) {
                dialog.RateBox->setCurrentText(QString::fromLatin1(rate));
                okStates.append(ok->isEnabled());
            }
            // Chooses NTSC for a PAL signal, which provokes the refusal checked below.
            dialog.SystemBox->setCurrentIndex(1);
            dialog.accept();
            return true;
        };
        const QString copy = dir_.filePath(QStringLiteral("copy.u8"));
        QVERIFY(QFile::copy(bars_, copy));
        // The dialog starts from what the samples measure; a system that
        // contradicts them is refused, naming both and the dialog's field.
        QString refused;
        // OpenFile is called directly, so its exception comes to the test and not to the
        // application's list of errors.
        try {
            form.OpenFile(copy);
        } catch (const std::exception& error) {
            refused = QString::fromUtf8(error.what());
        }
        QCOMPARE(asked, (QList<bool>{false, true})); // the extension names the format
        QCOMPARE(startedFrom.mid(0, 2), (QStringList{"28636363.636", "PAL"}));
        QVERIFY2(startedFrom[2].startsWith(QStringLiteral("Measured 28636363.636 Hz, eight times the NTSC "
                                                          "subcarrier (its ")),
                 qPrintable(startedFrom[2]));
        QVERIFY2(startedFrom[2].endsWith(QStringLiteral("and PAL (vertical intervals 312.5 lines apart).")),
                 qPrintable(startedFrom[2]));
        QCOMPARE(refused, QStringLiteral("Cannot open copy.u8: NTSC was asked for, but the capture's vertical "
                                         "intervals lie 312.5 lines apart, as PAL fields do; check the capture "
                                         "dialog's Colour system"));
        QCOMPARE(form.Browser(), nullptr);
        QCOMPARE(okStates, (QList<bool>{false, false, false, false, true}));
        QCOMPARE(offered, CaptureDialog::CommonRates);
        QCOMPARE(offered, (QStringList{"28636363", "35795454", "40000000", "17734475", "14318181"}));

        // Taken as measured, the capture opens and is decoded as PAL.
        form.answer = [](CaptureDialog& dialog) {
            dialog.accept();
            return true;
        };
        form.OpenFile(copy);
        QVERIFY(form.Browser() != nullptr);
        QCOMPARE(form.Settings().ColourSystem, chromaloom::ColourSystemKind::Pal);
        // The PAL subcarrier of 4433618.75 Hz, rounded to a whole number. It follows from the
        // system, as the dialog did not ask for it.
        QCOMPARE(form.Settings().SubcarrierFreq, 4433619);
        QCOMPARE(windows.form2->ComboBox2->currentIndex(), 0);
        form.answer = AnswerPal;

        // Without a measurement the next dialog starts from the last answers;
        // an unknown extension asks for the format too.
        const QString unnamed = dir_.filePath(QStringLiteral("capture.bin"));
        QVERIFY(QFile::copy(bars_, unnamed));
        // Built directly, without opening the file, so the test sees what a dialog starts with
        // before anyone changes it.
        CaptureDialog next(&form, unnamed, true, true);
        // The last dialog was accepted untouched, so its answers were the measured rate and PAL.
        // The refused NTSC of the first one must not come back.
        QCOMPARE(next.RateBox->currentText(), QStringLiteral("28636363.636"));
        QCOMPARE(next.SystemBox->currentText(), QStringLiteral("PAL"));
        QVERIFY(next.FormatBox->isEnabled());
        const CaptureAnswers answers = next.Answers();
        // A missing rate becomes 0 and fails the comparison, where reading an empty optional would
        // be an error of its own.
        QCOMPARE(answers.InputRate.value_or(0), 28636363.636);
        QCOMPARE(answers.System, chromaloom::VideoSystem::Pal);
    }

    void CaptureThatCannotBeOpenedIsReportedAndChangesNothing() {
        const QString flat = dir_.filePath(QStringLiteral("flat.u8"));
        {
            QFile file(flat);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Three million equal samples form a flat line without a sync pulse, so the file opens
            // but yields no picture.
            file.write(QByteArray(3000000, char(128)));
        }
        const QString unknown = dir_.filePath(QStringLiteral("bars.xyz"));
        QVERIFY(QFile::copy(bars_, unknown));
        CaptureWindows windows;
        CaptureForm& form = *windows.form1;
        // A bitmap is opened first, so that there is a picture to lose. Its address is kept to
        // tell whether a failed or cancelled opening replaced it.
        form.OpenFile(TestData("golden/inputs/random_960x20.bmp"));
        const chromaloom::ColourImage* picture = form.Images().ColourBitmap.get();
        auto& errors = RecordingApplication::Instance().errors;

        // Opens through the menu, where an exception ends up in the application's error list. A
        // direct call of OpenFile would throw it into the test.
        const auto openShowingErrors = [&](const QString& path) {
            form.answers = {path};
            QVERIFY(Choose(form.Open1));
        };
        openShowingErrors(dir_.filePath(QStringLiteral("missing.u8")));
        // The list is not emptied within the test, so the expected size grows by one with each
        // failure.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].text, QStringLiteral("Cannot open missing.u8: no such file."));
        // A missing file is reported before the dialog comes up, so the user is not asked about a
        // file that is not there.
        QCOMPARE(form.dialogsShown, 0);

        // An extension no reader knows, with no format chosen: the reader says so.
        bool formatAsked = false;
        form.answer = [&](CaptureDialog& dialog) {
            formatAsked = dialog.FormatBox->isEnabled();
            return AnswerPal(dialog);
        };
        openShowingErrors(unknown);
        QVERIFY(formatAsked);
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors[1].text.startsWith(QStringLiteral("Cannot open bars.xyz: ")), qPrintable(errors[1].text));
        QCOMPARE(form.Browser(), nullptr);

        // Cancelled: nothing changes.
        form.answer = [](CaptureDialog&) { return false; };
        form.OpenFile(bars_);
        QCOMPARE(form.Browser(), nullptr);
        QCOMPARE(form.Images().ColourBitmap.get(), picture);

        // No picture in it: the import says why once the worker has looked,
        // in a message and in the status bar, and the last file's picture
        // is not left on screen as if it were this one's.
        form.answer = AnswerPal;
        form.OpenFile(flat);
        // OpenFile has returned without complaint by now. The failure is the worker's and arrives
        // later, so it is polled for.
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 3, ImportWaitMs);
        QVERIFY2(errors[2].text.startsWith(QStringLiteral("Cannot import flat.u8: no line sync found")),
                 qPrintable(errors[2].text));
        QCOMPARE(form.Images().ColourBitmap.get(), nullptr);
        QCOMPARE(form.Image1->Picture(), nullptr);
        QVERIFY(!form.MenuSaveC->isEnabled());
        QVERIFY2(form.StatusBar1->PanelText(2).startsWith(QStringLiteral("Cannot import: no line sync found")),
                 qPrintable(form.StatusBar1->PanelText(2)));
    }

    void AFileDroppedOnTheWindowIsOpened() {
        CaptureWindows windows;
        CaptureForm& form = *windows.form1;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(bars_)});
        // The drag and the drop are sent by hand, as no real drag is under way. The enter event is
        // checked first, because a window that did not accept it would get no drop from the
        // desktop.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &drop);
        QTRY_VERIFY_WITH_TIMEOUT(Shows(form, images_[0]), ImportWaitMs);

        QMimeData two;
        two.setUrls({QUrl::fromLocalFile(bars_), QUrl::fromLocalFile(bars_)});
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
        // Cleared before sending, so an accepted state afterwards could come only from the window.
        // Two files at once must leave it clear.
        refused.setAccepted(false);
        QCoreApplication::sendEvent(&form, &refused);
        QVERIFY(!refused.isAccepted());
    }
};

class ZoomAndExportTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void init() { RecordingApplication::Instance().errors.clear(); }

    void ZoomStepsAreRootTwoPowersWithinLimits_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("expected");
        QTest::newRow("in from 100 %") << 1.0 << 1 << std::sqrt(2.0);
        QTest::newRow("two in") << 1.0 << 2 << 2.0;
        QTest::newRow("out from 200 %") << 2.0 << -1 << std::sqrt(2.0);
        // 0.9 is no power of root two. Its nearest step is 1.0, and one step in from there gives
        // 1.414.
        QTest::newRow("from a fitted zoom") << 0.9 << 1 << std::sqrt(2.0);
        // 16 is root two to the 8th and 0.125 to the -6th. Steps beyond these ends stay at the
        // end.
        QTest::newRow("largest") << 16.0 << 1 << 16.0;
        QTest::newRow("smallest") << 0.125 << -3 << 0.125;
    }
    void ZoomStepsAreRootTwoPowersWithinLimits() {
        QFETCH(double, zoom);
        QFETCH(int, steps);
        QFETCH(double, expected);
        // QCOMPARE allows doubles a small relative difference, so rounding in the powers does no
        // harm.
        QCOMPARE(NextZoom(zoom, steps), expected);
    }

    void ZoomShowsEverySampleAsASharpBlockAndFits() {
        Windows windows;
        ScriptedForm& form = *windows.form1;
        form.resize(700, 300);
        form.answers = {TestData("golden/inputs/random_960x20.bmp")};
        QVERIFY(Choose(form.Open1));
        QVERIFY(Choose(form.Colourise1));
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const chromaloom::ColourImage& colour = *form.Images().ColourBitmap;

        QVERIFY(Choose(form.Zoom200));
        // The bitmap is 960 by 20 samples, so at 200 % the ranges are 1920 and 40.
        QCOMPARE(form.ScrollBox1->HorzRange(), 1920);
        QCOMPARE(form.ScrollBox1->VertRange(), 40);
        form.ScrollBox1->horizontalScrollBar()->setValue(0);
        const QImage shown = form.Image1->grab().toImage();
        for (const int x : {0, 1, 57, 300})
            for (const int y : {0, 7, 19}) {
                const std::uint8_t* pixel = colour.Row(y) + 3 * x;
                // The colour image stores blue, green and red in that order, and QColor takes red
                // first.
                const QColor expected(pixel[2], pixel[1], pixel[0]);
                // Checks two opposite corners of each 2 by 2 block. Sample (57, 7) covers (114,
                // 14) to (115, 15), and smoothing between samples would change at least one
                // corner's colour.
                for (const QPoint corner : {QPoint(2 * x, 2 * y), QPoint(2 * x + 1, 2 * y + 1)})
                    QCOMPARE(QColor(shown.pixel(corner)), expected);
            }

        // Ctrl+wheel over the picture and the keys step from there.
        const QPoint at(100, 10);
        // An angle of 120 is one notch of an ordinary wheel and counts as one step, from 2 to
        // 2.83.
        QWheelEvent wheel(at, form.ScrollBox1->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(form.ScrollBox1->viewport(), &wheel);
        QCOMPARE(form.Image1->Zoom(), 2 * std::sqrt(2.0));
        QTest::keyClick(&form, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(form.Image1->Zoom(), 2.0);
        QVERIFY(Choose(form.Zoom100));
        QCOMPARE(form.ScrollBox1->HorzRange(), 960);

        // Fitted, the whole picture shows and follows the window's size.
        form.ZoomFit1->setChecked(true);
        // The picture is 48 times as wide as it is high, so the width decides the fitted zoom.
        QCOMPARE(form.Image1->Zoom(), double(form.ScrollBox1->width()) / 960);
        QVERIFY(form.ScrollBox1->HorzRange() <= form.ScrollBox1->width());
        form.resize(500, 300);
        // The new zoom may follow the resize only after events have been handled, hence the
        // polling.
        QTRY_COMPARE_WITH_TIMEOUT(form.Image1->Zoom(), double(form.ScrollBox1->width()) / 960, ImportWaitMs);
        QVERIFY(Choose(form.Zoom100));
        QVERIFY(!form.ZoomFit1->isChecked());
    }

    void ExportImageWritesTheColourImageAsBmpOrPng() {
        Windows windows;
        ScriptedForm& form = *windows.form1;
        form.answers = {TestData("golden/inputs/random_960x20.bmp")};
        QVERIFY(Choose(form.Open1));
        QVERIFY(!form.ExportImage1->isEnabled());
        QVERIFY(Choose(form.Colourise1));
        QVERIFY(form.ExportImage1->isEnabled());
        const chromaloom::ColourImage& colour = *form.Images().ColourBitmap;

        const QString bmp = dir_.filePath("image.bmp");
        const QString png = dir_.filePath("image.png");
        // The names are used in order, one for each export: the first choice writes the BMP and
        // the second the PNG.
        form.answers = {bmp, png};
        QVERIFY(Choose(form.ExportImage1));
        const std::vector<std::uint8_t> expected = chromaloom::EncodeBmp24(colour);
        QCOMPARE(FileBytes(bmp),
                 QByteArray(reinterpret_cast<const char*>(expected.data()), qsizetype(expected.size())));
        QVERIFY(Choose(form.ExportImage1));
        // The PNG is read back and compared by pixel, as equal pictures can be compressed to
        // different bytes.
        const QImage read(png, "PNG");
        QCOMPARE(read.size(), QSize(960, 20));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 960; ++x) {
                const std::uint8_t* pixel = colour.Row(y) + 3 * x;
                // The mask drops the alpha byte, which the colour image does not have.
                QCOMPARE(read.pixel(x, y) & 0xffffffu, qRgb(pixel[2], pixel[1], pixel[0]) & 0xffffffu);
            }
    }

    // The window's video is byte for byte what chromaloom-decode writes.
    void ExportVideoGoesThroughTheDecodersPipeline() {
        const QString bars = WriteBars(dir_);
        CaptureWindows windows;
        CaptureForm& form = *windows.form1;
        QVERIFY(!form.ExportVideo1->isEnabled());
        form.OpenFile(bars);
        QTRY_VERIFY_WITH_TIMEOUT(form.Images().SourceBitmap != nullptr, ImportWaitMs);
        QVERIFY(form.ExportVideo1->isEnabled());
        const QString video = dir_.filePath("window.y4m");
        form.answers = {video};
        QVERIFY(Choose(form.ExportVideo1));
        QCOMPARE(RecordingApplication::Instance().errors.size(), 0);

        // Runs the command-line decoder on the same capture. The old output is removed first, so a
        // run that writes nothing cannot pass with an earlier file, and a non-zero exit code gives
        // an empty result.
        const auto decoded = [&](const QStringList& options) {
            const QString expected = dir_.filePath("decode.y4m");
            QFile::remove(expected);
            QProcess decode;
            decode.start(QStringLiteral(CHROMALOOM_DECODE),
                         options + QStringList{"--input-rate", "28636363", bars, expected});
            decode.waitForFinished(60000);
            return decode.exitCode() == 0 ? FileBytes(expected) : QByteArray();
        };
        // Checked before the comparison, because two empty results would count as equal.
        QVERIFY(FileBytes(video).startsWith("YUV4MPEG2 "));
        QCOMPARE(FileBytes(video), decoded({"--colour", "exact"}));

        // A range: images 3 to 5, both included, from the image shown.
        form.FieldSlider->setValue(3);
        // Stays at -1 if the dialog is not run at all, which the check for 3 would then show.
        int offeredFrom = -1;
        form.range = [&](ExportRangeDialog& dialog) {
            offeredFrom = dialog.FromSpin->value();
            // From is left as offered, at the image on screen. With To at 5 the range is 3, 4 and
            // 5, so the command line gets a start of 3 and a count of 5 - 3 + 1 = 3.
            dialog.WholeBox->setChecked(false);
            dialog.ToSpin->setValue(5);
        };
        const QString part = dir_.filePath("part.y4m");
        form.answers = {part};
        QVERIFY(Choose(form.ExportVideo1));
        QCOMPARE(offeredFrom, 3);
        QCOMPARE(FileBytes(part), decoded({"--colour", "exact", "--start", "3", "--count", "3"}));
        // A part as long as the whole would mean that neither side had heeded the range.
        QVERIFY(FileBytes(part).size() < FileBytes(video).size());

        // Standard colour, chosen in the Colour menu, is the command line's
        // default for a capture; FFV1 in Matroska is written when named .mkv.
        QVERIFY(Choose(form.ColourStandard1));
        const QString mkv = dir_.filePath("window.mkv");
        form.answers = {mkv};
        // Replaces the earlier function, which would have limited this export too.
        form.range = [](ExportRangeDialog& dialog) { dialog.WholeBox->setChecked(true); };
        QVERIFY(Choose(form.ExportVideo1));
        QCOMPARE(RecordingApplication::Instance().errors.size(), 0);
        QFile::remove(dir_.filePath("decode.mkv"));
        QProcess decode;
        decode.start(QStringLiteral(CHROMALOOM_DECODE),
                     QStringList{"--input-rate", "28636363", bars, dir_.filePath("decode.mkv")});
        decode.waitForFinished(60000);
        QCOMPARE(FileBytes(mkv), FileBytes(dir_.filePath("decode.mkv")));
        QVERIFY2(form.StatusBar1->PanelText(2).startsWith(
                     QStringLiteral("Exported FFV1 video to %1: ").arg(QDir::toNativeSeparators(mkv))),
                 qPrintable(form.StatusBar1->PanelText(2)));
        // Put back, as a later window would otherwise start with Standard.
        QVERIFY(Choose(form.ColourExact1));
    }

    void StoppedOrFailedExportLeavesNoFile() {
        const QString bars = WriteBars(dir_, "stop.u8");
        VideoExportJob job;
        job.Capture = bars.toStdString();
        job.Reading.InputRate = CaptureRate;
        job.Output = dir_.filePath("stopped.y4m").toStdString();
        // Set before the export begins, so ExportVideo has to notice it by itself. It returns
        // false for a stop and throws for a failure.
        std::atomic<bool> stop = true;
        QVERIFY(!ExportVideo(job, {}, stop));
        QVERIFY(!QFileInfo::exists(dir_.filePath("stopped.y4m")));

        stop = false;
        // The folder does not exist. The export must fail without creating it.
        job.Output = dir_.filePath("no folder/video.y4m").toStdString();
        QVERIFY_THROWS_EXCEPTION(std::exception, ExportVideo(job, {}, stop));
        QVERIFY(!QFileInfo::exists(dir_.filePath("no folder")));
    }
};

int main(int argc, char* argv[]) {
    // Comes before the test objects, as their windows need a running application object, and
    // `captures` and `zoomAndExport` go before it at the end.
    RecordingApplication application(argc, argv);
    application.SetTitle(QStringLiteral("Chromaloom  (c) test"));
    CaptureWindowTest captures;
    ZoomAndExportTest zoomAndExport;
    // The single | evaluates both sides, so a failure in one set of tests does not keep the other
    // from running. qExec returns the number of failures, so the exit code is zero only if neither
    // set had any.
    return QTest::qExec(&captures, argc, argv) | QTest::qExec(&zoomAndExport, argc, argv);
}
#include "capture_window_test.moc"
