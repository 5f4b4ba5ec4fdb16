/*
 * Drives the main window through its menu commands and checks what a user would see: the picture,
 * bands, status text, progress bar, dialogs, error messages and saved files. A test builds its own
 * window, queues the file names its dialogs will answer with, then triggers commands with Choose,
 * or with Start when it needs to act while colourising is still going on. Results are compared
 * with golden files or with a second run made directly on the test's thread. Error messages gather
 * in the one application object that outlives the windows, so they are cleared before each test.
 * The Colour menu's choice also outlives a window, so a test that changes it has to put it back.
 */
#include "recording_application.h"
#include "small_file_system.h"
#include "window_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

// The two trailing spaces belong to the prefix. The title test needs further text after them, so a
// title equal to this string fails.
const QString Caption = QStringLiteral("Software PAL decoding  ");

// Pixel (x, y) as the view shows it, against the colour image's bytes.
void ComparePixel(const QImage& shown, const chromaloom::ColourImage& colour, int x, int y) {
    // A pixel takes three bytes in the order blue, green, red, so x = 100 starts at byte 300 of
    // its row. QColor takes red first, which is why the indices run 2, 1, 0.
    const std::uint8_t* pixel = colour.Row(y) + 3 * x;
    QCOMPARE(QColor(shown.pixel(x, y)), QColor(pixel[2], pixel[1], pixel[0]));
}

// The mask drops the alpha byte, so opaque and transparent black both pass. An image with no
// pixels also counts as black.
bool AllBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0)
                return false;
    return true;
}

// Records each position of the progress bar and what the bar and status
// panel showed while a run went on.
struct RunRecorder : QObject {
    // Create it once the window is up and its pending paints are done, or those paints are counted
    // as part of the run. It keeps a reference to the form, which must outlive it. valueChanged
    // fires just when the value differs, so a step that sets the same position again adds no
    // entry.
    explicit RunRecorder(TForm1& form) : form_(form) {
        connect(form.ProgressBar1, &QProgressBar::valueChanged, this, [this](int position) {
            positions.append(position);
            statuses.append(form_.StatusBar1->PanelText(0));
        });
        form.ProgressBar1->installEventFilter(this);
        form.Image1->installEventFilter(this);
    }
    // The filter sees a paint event before the widget does, so the value noted is the one about to
    // be drawn. Returning false passes the event on; returning true would stop the widget from
    // painting.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == form_.ProgressBar1)
            paintedPositions.append(form_.ProgressBar1->value());
        if (event->type() == QEvent::Paint && watched == form_.Image1)
            ++viewPaints;
        return false;
    }
    QList<int> positions;
    QStringList statuses;
    // Kept apart from positions because Qt may merge repaints: a position that was set need not
    // have reached the screen.
    QList<int> paintedPositions;
    int viewPaints = 0;

private:
    TForm1& form_;
};

// Copies whole strides, including any padding at the end of a row, so two results are equal only
// if their padding is too. The copy stays as it was when a later run writes into the same image.
std::vector<std::uint8_t> Bytes(const chromaloom::ColourImage& colour) {
    return {colour.Bits(), colour.Bits() + colour.Stride() * std::size_t(colour.Height())};
}

// The colour image a run on this thread makes of `source`.
std::vector<std::uint8_t> ColouredHere(const chromaloom::SourceImage& source,
                                       const chromaloom::DecoderSettings& settings, chromaloom::ColourStage stage) {
    // The pair must be filled from the source before Colourise, which works on the images it
    // holds. The result is copied out because the pair goes away on return.
    chromaloom::ImagePair pair;
    chromaloom::SetImagePair(pair, source);
    chromaloom::UnwatchedRun quiet;
    chromaloom::Colourise(settings, pair, quiet, chromaloom::RunOptions(chromaloom::DecodePath::Fast, 0, stage));
    return Bytes(*pair.ColourBitmap);
}

// Starts a command as a click would and lets its handler run, without
// waiting for the colourising it starts.
void Start(QAction* command) {
    // Only queued calls are delivered here. Timers and paints keep waiting, so control comes back
    // while the run is still going and the test can issue the next command in the middle of it.
    command->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// A signal of broadcast size, 1920 x 625 samples.
QString WriteLargeSignal(const QTemporaryDir& dir) {
    // Samples range from 60 to 199. For example x = 3, y = 1 gives 60 + (111 + 11) % 140 = 182,
    // and x = 4, y = 0 wraps round to 60 + 148 % 140 = 68.
    return WriteSignal(dir.filePath("large.bmp"), 1920, 625, [](int x, int y) { return 60 + (x * 37 + y * 11) % 140; });
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the test of the same name. The configuration directory is a member so that
// it lasts for all the tests.
class MainWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;
private slots:
    // What the window remembers (its Colour menu) is kept apart from the
    // user's own: a fresh window colours exactly.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", config_.path().toUtf8()); }
    // Runs before each test and each data row. Without it, a test that counts errors would also
    // count those of the tests before it.
    void init() { RecordingApplication::Instance().errors.clear(); }

    void StartsWithABlackViewAndNothingToSave() {
        Windows windows;
        ScriptedForm& form = *windows.form1;
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QVERIFY(form.windowTitle().startsWith(Caption));
        // The title must go on past the caption, so the prefix alone is not enough.
        QVERIFY(form.windowTitle().size() > Caption.size());
        QCOMPARE(form.menuBar(), form.MainMenu1);
        // QList equality also checks the order, so moving, adding or removing a menu entry fails
        // here.
        QCOMPARE(form.MainMenu1->actions(), (QList<QAction*>{form.File1->menuAction(), form.Colourise1, form.Settings1,
                                                             form.View1->menuAction(), form.Colour1->menuAction()}));
        QCOMPARE(form.File1->actions(), (QList<QAction*>{form.Open1, form.MenuSaveC, form.ExportImage1,
                                                         form.ExportVideo1, form.ExportFolder1, form.N1, form.Exit1}));
        QVERIFY(form.N1->isSeparator());
        const QStringList captions{form.File1->title(), form.Open1->text(),      form.MenuSaveC->text(),
                                   form.Exit1->text(),  form.Colourise1->text(), form.Settings1->text()};
        QCOMPARE(captions,
                 (QStringList{"&File", "&Open...", "&Save colourised...", "&Exit", "&Colourise", "&Settings..."}));
        QVERIFY(!form.MenuSaveC->isEnabled());
        QVERIFY(form.Open1->isEnabled() && form.Colourise1->isEnabled() && form.Settings1->isEnabled());
        QCOMPARE(form.Open1->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(form.MenuSaveC->shortcut(), QKeySequence(QKeySequence::Save));
        QCOMPARE(form.Exit1->shortcut(), QKeySequence(QKeySequence::Quit));

        QCOMPARE(form.StatusBar1->PanelText(0), QString());
        QCOMPARE(form.ProgressBar1->value(), 0);
        // The layout settles only after events have been handled. Until Shape1 fills the height of
        // the view, a grab could catch an unfinished window.
        QTRY_VERIFY(form.Shape1->height() == form.ScrollBox1->ClientHeight());
        QVERIFY(AllBlack(form.ScrollBox1->viewport()->grab().toImage()));
    }

    void OpenShowsTheGreyCopyAndCancelChangesNothing() {
        Windows windows;
        ScriptedForm& form = *windows.form1;
        // One answer is used for each dialog, in order. The second stands for the user cancelling,
        // so the third Open is the one that loads again.
        form.answers = {TestData("golden/inputs/random_960x20.bmp"), QString(),
                        TestData("golden/inputs/random_960x20.bmp")};

        QVERIFY(Choose(form.Open1));
        QFileDialog& dialog = *form.dialogsShown.at(0);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
        const QString captures = "*.u8 *.s8 *.u16 *.s16 *.f32 *.wav *.flac *.tbc";
        QCOMPARE(dialog.nameFilters(), (QStringList{"Bitmaps and captures (*.bmp " + captures + ")", "Bitmaps (*.bmp)",
                                                    "Captures (" + captures + ")", "All files (*)"}));

        // This pointer is kept across the next Colourise and the cancelled Open. The later
        // comparisons with it show that colourising writes into the same image object instead of
        // replacing it.
        const chromaloom::ColourImage* grey = form.Images().ColourBitmap.get();
        QVERIFY(grey != nullptr);
        QCOMPARE(form.Image1->geometry(), QRect(0, 0, 960, 20));
        const QImage shown = form.Image1->grab().toImage();
        // The first and the last column of a 960 wide row are included, to catch a picture that is
        // shifted or cut off.
        for (int x : {0, 100, 959})
            ComparePixel(shown, *grey, x, 7);
        // The source has one byte for each sample and the colour image three, so sample 300 lies
        // at byte 900. Only the first of the three bytes is compared.
        QCOMPARE(grey->Row(7)[3 * 300], form.Images().SourceBitmap->Row(7)[300]);
        QVERIFY(!form.MenuSaveC->isEnabled());

        QVERIFY(Choose(form.Colourise1));
        QVERIFY(form.MenuSaveC->isEnabled());
        const QRect shownArea = form.Image1->geometry();

        QVERIFY(Choose(form.Open1)); // cancelled
        QCOMPARE(form.Images().ColourBitmap.get(), grey);
        QCOMPARE(form.Image1->Picture(), grey);
        QCOMPARE(form.Image1->geometry(), shownArea);
        QVERIFY(form.MenuSaveC->isEnabled());

        QVERIFY(Choose(form.Open1));
        QVERIFY(!form.MenuSaveC->isEnabled());
        // The image pointer is read afresh here, since a successful Open may replace the object
        // that grey points to.
        QCOMPARE(form.Image1->Picture(), form.Images().ColourBitmap.get());
    }

    void FileThatIsNotABitmapLeavesThePreviousPicture() {
        QTemporaryDir dir;
        // The name ends in .bmp though the contents are plain text, so the load has to fail on
        // what the file holds, not on its name.
        const QString notBitmap = dir.filePath("notes.bmp");
        QFile file(notBitmap);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("These are notes, not samples.\n");
        file.close();

        Windows windows;
        ScriptedForm& form = *windows.form1;
        form.answers = {TestData("golden/inputs/random_960x20.bmp"), notBitmap};
        QVERIFY(Choose(form.Open1));
        QVERIFY(Choose(form.Colourise1));
        const chromaloom::ColourImage* colour = form.Images().ColourBitmap.get();
        // A copy of the 20 rows is needed: the run further down could write into the very image
        // that colour points to, and comparing it with itself would prove nothing.
        const std::vector<std::uint8_t> decoded(colour->Bits(), colour->Bits() + colour->Stride() * 20);

        QVERIFY(Choose(form.Open1));
        auto& errors = RecordingApplication::Instance().errors;
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].title, RecordingApplication::Instance().Title());
        QCOMPARE(errors[0].text, QStringLiteral("Bitmap image is not valid."));
        // The failed load leaves the same image object in place and on view, with scroll ranges
        // still at 960 by 20 and Save still offered.
        QCOMPARE(form.Images().ColourBitmap.get(), colour);
        QCOMPARE(form.Image1->Picture(), colour);
        QCOMPARE(form.ScrollBox1->HorzRange(), 960);
        QCOMPARE(form.ScrollBox1->VertRange(), 20);
        QVERIFY(form.MenuSaveC->isEnabled());
        // The failed load does empty the source, so from here on the window shows a colour image
        // that has no source behind it.
        QVERIFY(form.Images().SourceBitmap->Empty());

        // The empty source decodes no line: the colour image stays as it was.
        QVERIFY(Choose(form.Colourise1));
        QCOMPARE(errors.size(), 1);
        QVERIFY(std::equal(decoded.begin(), decoded.end(), colour->Bits()));
        QCOMPARE(form.StatusBar1->PanelText(0), QString());
        QVERIFY(form.MenuSaveC->isEnabled());
    }

    void ColouriseShowsProgressAndSavesTheGoldenFile_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QList<int>>("positions");
        // 20 rows: lines 3 to 16; line 3 leaves the bar at 0, lines 8 and 16 leave it alone.
        QTest::newRow("960x20") << "random_960x20.bmp"
                                << "random_960x20.bmp" << QList<int>{7, 14, 21, 28, 42, 50, 57, 64, 71, 78, 85, 0};
        // With no line to decode the bar stays at 0 and valueChanged does not fire, so the list is
        // empty.
        QTest::newRow("6 rows, no line") << "random_53x6.bmp"
                                         << "random_53x6_no_line.bmp" << QList<int>{};
    }
    void ColouriseShowsProgressAndSavesTheGoldenFile() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QFETCH(QList<int>, positions);
        QTemporaryDir dir;
        Windows windows;
        ScriptedForm& form = *windows.form1;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.answers = {TestData("golden/inputs/" + input), dir.filePath("colour.bmp")};
        QVERIFY(Choose(form.Open1));
        // Paints left over from opening the file are handled before the recorder exists. Otherwise
        // viewPaints could be above zero without the run having repainted anything.
        QCoreApplication::processEvents();

        RunRecorder run(form);
        QVERIFY(Choose(form.Colourise1));
        QCOMPARE(run.positions, positions);
        // Stops one short of the end: the last entry belongs to the reset to 0, by which time the
        // status text must already be cleared.
        for (qsizetype i = 0; i + 1 < run.statuses.size(); ++i)
            QCOMPARE(run.statuses[i], QStringLiteral("Colourising..."));
        // The 6 row input records no status at all, and last() may not be called on an empty list.
        if (!positions.isEmpty())
            QCOMPARE(run.statuses.last(), QString());
        // Each position must also have been drawn while it was current, so the run has to let the
        // bar repaint between steps.
        for (int position : positions)
            QVERIFY2(run.paintedPositions.contains(position), qPrintable(QString::number(position)));
        QVERIFY(run.viewPaints > 0); // repainted before the handler returned
        QCOMPARE(form.StatusBar1->PanelText(0), QString());
        QCOMPARE(form.ProgressBar1->value(), 0);
        QVERIFY(form.MenuSaveC->isEnabled());

        const chromaloom::ColourImage& colour = *form.Images().ColourBitmap;
        const QImage shown = form.Image1->grab().toImage();
        for (int x : {0, colour.Width() / 2, colour.Width() - 10})
            ComparePixel(shown, colour, x, 3);

        QVERIFY(Choose(form.MenuSaveC));
        // Index 0 is the dialog of the earlier Open, so the save dialog is the second one shown.
        QFileDialog& dialog = *form.dialogsShown.at(1);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog.defaultSuffix(), QStringLiteral("bmp"));
        QCOMPARE(dialog.nameFilters(), QStringList{"Bitmap (*.bmp)"});
        QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
        QVERIFY(RecordingApplication::Instance().errors.isEmpty());
        // The whole file is compared byte for byte, so a change in the headers fails the test as
        // well as a change in the pixels.
        QCOMPARE(FileBytes(dir.filePath("colour.bmp")), FileBytes(TestData("golden/expected/" + expected)));
    }

    void SaveDialogAddsTheSuffixAndAsksBeforeReplacing() {
        QTemporaryDir dir;
        Windows windows;
        ScriptedForm& form = *windows.form1;
        form.answers = {TestData("golden/inputs/random_53x6.bmp")};
        QVERIFY(Choose(form.Open1));
        QVERIFY(Choose(form.Colourise1));
        // Switched on only after Open has used its scripted answer. From here the save dialog is a
        // real one that the test has to fill in.
        form.realFileDialogs = true;

        // Types the name without a suffix, so finding colour.bmp afterwards proves that the dialog
        // added it. The line edit is looked up by the object name that Qt's own dialog gives it.
        const auto typeName = [&](QFileDialog& dialog) {
            QLineEdit* name = dialog.findChild<QLineEdit*>("fileNameEdit");
            name->setText(dir.filePath("colour"));
            QTest::keyClick(name, Qt::Key_Return);
        };
        // The handler has to be in place before Save is chosen, because the modal dialog then
        // waits for input.
        WhenModal<QFileDialog>(form, typeName);
        QVERIFY(Choose(form.MenuSaveC));
        const QByteArray saved = FileBytes(dir.filePath("colour.bmp"));
        QCOMPARE(saved, FileBytes(TestData("golden/expected/random_53x6_no_line.bmp")));

        // Cutting the file to 10 bytes makes it differ from the saved picture, so the last
        // comparison passes only if the file was really written again.
        QFile::resize(dir.filePath("colour.bmp"), 10);
        QString question;
        // The handler for the question is set up before the name is entered, since pressing Return
        // is what brings the question up. In the other order nothing would be ready to answer it.
        WhenModal<QFileDialog>(form, [&](QFileDialog& dialog) {
            WhenModal<QMessageBox>(form, [&](QMessageBox& box) {
                question = box.text();
                box.button(QMessageBox::Yes)->click();
            });
            typeName(dialog);
        });
        QVERIFY(Choose(form.MenuSaveC));
        QVERIFY(question.contains("colour.bmp"));
        QCOMPARE(FileBytes(dir.filePath("colour.bmp")), saved);
    }

    // A save onto a disk that cannot take it: the message names the file and
    // the reason, a file already there is kept, and nothing else is left.
    void SaveFailureIsShownAndChangesNothing() {
        QTemporaryDir dir;
        const std::filesystem::path root = dir.path().toStdString();
        // Both disks are declared after the temporary directory that holds them, so they are
        // destroyed before that directory is removed.
        chromaloom::testing::SmallFileSystem full(root / "full");
        chromaloom::testing::SmallFileSystem readOnly(root / "readonly");
        const bool mounted = full.Mounted() && readOnly.Mounted();
        struct Case {
            QString file, reason;
        };
        QList<Case> cases = {{dir.filePath("missing/colour.bmp"), "No such file or directory"}};
        // Creates a directory called colour.bmp, so the target name exists but cannot be opened as
        // a file to write to.
        QVERIFY(QDir(dir.path()).mkpath("taken/colour.bmp"));
        cases.append({dir.filePath("taken/colour.bmp"), "Is a directory"});
        if (mounted) {
            // The existing pictures have to be written while both disks still accept data, so this
            // comes before MakeReadOnly.
            for (const auto* disk : {&full, &readOnly}) {
                QFile existing(QString::fromStdString((disk->Path() / "colour.bmp").string()));
                QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("the user's picture") > 0);
            }
            QVERIFY(readOnly.MakeReadOnly());
            cases.append({QString::fromStdString((full.Path() / "colour.bmp").string()), "No space left on device"});
            cases.append({QString::fromStdString((readOnly.Path() / "colour.bmp").string()), "Read-only file system"});
        }
        for (const Case& c : cases) {
            // init runs once for the whole test, not for each case, so the errors are cleared here
            // to let each case expect exactly one.
            RecordingApplication::Instance().errors.clear();
            Windows windows;
            ScriptedForm& form = *windows.form1;
            // The larger input gives the full disk something to run out of space on: its colour
            // image has 960 * 3 * 312 = 898560 bytes of pixels, against a few bytes in the picture
            // already there.
            form.answers = {TestData("golden/inputs/pal_bars_960x312.bmp"), c.file};
            QVERIFY(Choose(form.Open1));
            QVERIFY(Choose(form.Colourise1));
            QVERIFY(Choose(form.MenuSaveC));

            auto& errors = RecordingApplication::Instance().errors;
            QCOMPARE(errors.size(), 1);
            const QString expected = "Cannot write " + c.file + ": " + c.reason + ".";
            QVERIFY2(errors[0].text == expected, qPrintable(errors[0].text));
            QVERIFY(form.MenuSaveC->isEnabled());
            const QFileInfo target(c.file);
            // Passes over the missing path and the directory named colour.bmp, neither of which
            // has earlier contents to keep.
            if (target.isFile())
                QCOMPARE(FileBytes(c.file), QByteArray("the user's picture"));
            // Listing the directory shows whether the failed save left a partial or temporary file
            // beside the target. In the missing case there is no directory to list.
            if (target.dir().exists())
                QCOMPARE(target.dir().entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"colour.bmp"});
        }
        // The skip comes last so that the cases needing no mount have already been checked.
        if (!mounted)
            QSKIP("cannot mount a small file system here: the full and read-only disks were not tried");
    }

    void RunWithoutAnImageLeavesNothingToSave() {
        Windows windows;
        ScriptedForm& form = *windows.form1;
        // Colourise can be chosen with nothing loaded, and then ends with no message, no status
        // text and the bar at 0.
        QVERIFY(Choose(form.Colourise1));
        QVERIFY(RecordingApplication::Instance().errors.isEmpty());
        QCOMPARE(form.StatusBar1->PanelText(0), QString());
        QCOMPARE(form.ProgressBar1->value(), 0);
        // We keep the command disabled rather than offer a save with nothing to write.
        QVERIFY(!form.MenuSaveC->isEnabled());
    }

    void BandsFillTheViewBesideThePicture() {
        QTemporaryDir dir;
        const QString signal =
            WriteSignal(dir.filePath("ramp.bmp"), 400, 300, [](int x, int y) { return (x + y) % 256; });
        Windows windows;
        ScriptedForm& form = *windows.form1;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.answers = {signal};
        QVERIFY(Choose(form.Open1));
        QCOMPARE(form.ScrollBox1->HorzRange(), 400);
        QCOMPARE(form.ScrollBox1->VertRange(), 300);

        // Shape2 fills the space to the right at the picture's height, and Shape1 the space below
        // across the full width. With a client area of 690 by 450, Shape2 would be 290 wide and
        // Shape1 150 high.
        const auto bandsBesidePicture = [&] {
            const int cw = form.ScrollBox1->ClientWidth();
            const int ch = form.ScrollBox1->ClientHeight();
            return form.Image1->geometry() == QRect(0, 0, 400, 300) &&
                   form.Shape2->geometry() == QRect(400, 0, cw - 400, 300) &&
                   form.Shape1->geometry() == QRect(0, 300, cw, ch - 300) &&
                   !form.ScrollBox1->horizontalScrollBar()->isVisible() &&
                   !form.ScrollBox1->verticalScrollBar()->isVisible();
        };
        form.resize(700, 500);
        // The size is tested together with the bands because the bands also fit at the old size:
        // without it the check could pass before the resize took effect.
        QTRY_VERIFY(form.size() == QSize(700, 500) && bandsBesidePicture());
        const int narrowBand = form.Shape2->width();
        form.resize(800, 600);
        QTRY_VERIFY(form.size() == QSize(800, 600) && bandsBesidePicture());
        QVERIFY(form.Shape2->width() > narrowBand);

        // A view smaller than the picture: no bands, both scroll bars, ranges of the picture's size.
        form.resize(300, 250);
        QScrollBar* horz = form.ScrollBox1->horizontalScrollBar();
        QScrollBar* vert = form.ScrollBox1->verticalScrollBar();
        // The window gets its new size and its scroll bars only as events are handled, so the
        // exact checks below wait for both.
        QTRY_VERIFY(form.size() == QSize(300, 250) && horz->isVisible() && vert->isVisible());
        QCOMPARE(form.Shape1->height(), 0);
        QCOMPARE(form.Shape2->width(), 0);
        QCOMPARE(form.Image1->geometry(), QRect(0, 0, 400, 300));
        QCOMPARE(form.ScrollBox1->HorzRange(), 400);
        QCOMPARE(form.ScrollBox1->VertRange(), 300);
        // A scroll bar's maximum is the range less one page: a page of 280 gives a maximum of 120,
        // and the two add up to the picture's 400.
        QCOMPARE(horz->maximum() + horz->pageStep(), 400);
        QCOMPARE(vert->maximum() + vert->pageStep(), 300);

        // Dragging the thumb moves the picture before the thumb is let go.
        QVERIFY(horz->hasTracking());
        // With the slider held down, setSliderPosition changes the value only if tracking is on,
        // so the picture at -50 shows that it follows the drag before the release.
        horz->setSliderDown(true);
        horz->setSliderPosition(50);
        QCOMPARE(form.ScrollBoxArea->x(), -50);
        horz->setSliderDown(false);
    }

    // While a file loads the window takes no input: it shows the busy cursor
    // and says what it loads, and afterwards neither stays, also when the load fails.
    void LoadingShowsABusyCursorAndWhatItLoads() {
        QTemporaryDir dir;
        const QString signal = WriteSignal(dir.filePath("ramp.bmp"), 400, 300, [](int x, int) { return x % 256; });
        const QString text = dir.filePath("notes.bmp");
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a bitmap") > 0);
        notes.close();
        Windows windows;
        ScriptedForm& form = *windows.form1;
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Looks at the status bar at the moment it is painted, because both the text and the
        // cursor are gone again by the time Choose returns.
        struct StatusPaints : QObject {
            QStringList shown; // the status text, and "busy" when the busy cursor was up
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    // Qt returns null when no override cursor is set, so the pointer is tested
                    // before its shape is read.
                    const QCursor* cursor = QApplication::overrideCursor();
                    const bool busy = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
                    // The cast holds because the filter is installed on StatusBar1 and on nothing
                    // else.
                    shown.append(static_cast<chromaloom::StatusBar*>(watched)->PanelText(0) + (busy ? " busy" : ""));
                }
                return false;
            }
        } paints;
        form.StatusBar1->installEventFilter(&paints);
        // The first file loads and the second fails, so the clean-up is checked on both ways out.
        for (const QString& file : {signal, text}) {
            paints.shown.clear();
            form.answers = {file};
            QVERIFY(Choose(form.Open1));
            // The text and the busy mark must be found in one entry, that is, both were up during
            // the same paint.
            QVERIFY2(paints.shown.contains("Loading " + QFileInfo(file).fileName() + "... busy"),
                     qPrintable(paints.shown.join(", ")));
            QCOMPARE(QApplication::overrideCursor(), nullptr);
            QCOMPARE(form.StatusBar1->PanelText(0), QString());
        }
        // Exactly one error over both files: the good one reports nothing and the bad one reports
        // once.
        QCOMPARE(RecordingApplication::Instance().errors.size(), 1);
    }

    void ANewPictureIsShownFromItsTopLeftCorner() {
        QTemporaryDir dir;
        const QString first = WriteSignal(dir.filePath("first.bmp"), 400, 300, [](int x, int) { return x % 256; });
        // The second picture is larger than the first in both directions, so the old offsets 60
        // and 40 would still be within range. Values of 0 therefore come from a reset, not from
        // the scroll bars being clamped.
        const QString second = WriteSignal(dir.filePath("second.bmp"), 500, 350, [](int, int y) { return y % 256; });
        Windows windows;
        ScriptedForm& form = *windows.form1;
        form.resize(300, 250);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.answers = {first, second};
        QVERIFY(Choose(form.Open1));
        QScrollBar* horz = form.ScrollBox1->horizontalScrollBar();
        QScrollBar* vert = form.ScrollBox1->verticalScrollBar();
        QTRY_VERIFY(horz->isVisible() && vert->isVisible());
        horz->setValue(60);
        vert->setValue(40);
        QCOMPARE(form.ScrollBoxArea->pos(), QPoint(-60, -40));

        QVERIFY(Choose(form.Open1));
        QCOMPARE(form.ScrollBox1->HorzRange(), 500);
        QCOMPARE(horz->value(), 0);
        QCOMPARE(vert->value(), 0);
        QCOMPARE(form.ScrollBoxArea->pos(), QPoint(0, 0));
    }

    void ProgressBarCoversPanelOneAfterResizes_data() {
        QTest::addColumn<QSize>("size");
        // A default QSize is invalid, which tells the test to leave the window at the size it
        // starts with.
        QTest::newRow("design size") << QSize();
        QTest::newRow("wider") << QSize(1100, 420);
        QTest::newRow("narrower") << QSize(360, 300);
    }
    void ProgressBarCoversPanelOneAfterResizes() {
        QFETCH(QSize, size);
        Windows windows;
        ScriptedForm& form = *windows.form1;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (size.isValid())
            form.resize(size);
        chromaloom::StatusBar& bar = *form.StatusBar1;
        // The bar's width is waited for first, since the expected geometry below is worked out
        // from it. At a window width of 1100 the progress bar starts at 120 and is 980 wide.
        QTRY_COMPARE(bar.width(), form.width());
        QTRY_COMPARE(form.ProgressBar1->geometry(), QRect(120, 0, bar.width() - 120, bar.height()));
        QCOMPARE(form.ProgressBar1->parentWidget(), &bar);
        QCOMPARE(bar.PanelRect(0), QRect(0, 0, 120, bar.height()));
    }

    // The event loop goes on while a large image is colourised: the longest
    // it stood still is printed beside how long a run on the window's thread
    // would have held it.
    void ColourisingLeavesTheEventLoopFree() {
        QTemporaryDir dir;
        Windows windows;
        ScriptedForm& form = *windows.form1;
        form.answers = {WriteLargeSignal(dir)};
        QVERIFY(Choose(form.Open1));
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QEventLoop loop;
        QElapsedTimer clock;
        qint64 last = 0, longest = 0, ticks = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        // Measures the gap between two ticks; the longest gap is how long the loop was held, plus
        // the timer's own interval of about 1 ms.
        connect(&tick, &QTimer::timeout, &loop, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            ++ticks;
            // Save is offered from the start of the run; the run is over once nothing is colourising.
            if (form.MenuSaveC->isEnabled() && !form.Colourising())
                loop.quit();
        });
        // Triggered from inside the loop, so that the time spent in the command's handler counts
        // towards the longest gap as well.
        QTimer::singleShot(0, &loop, [&] { form.Colourise1->trigger(); });
        // A fallback that ends the loop after 120 seconds, so a run that never finishes fails the
        // check after the loop instead of hanging.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        clock.start();
        tick.start(1);
        loop.exec();
        const qint64 run = clock.nsecsElapsed();
        QVERIFY(form.MenuSaveC->isEnabled() && !form.Colourising());

        QElapsedTimer here;
        here.start();
        // Uses the settings and colour stage the window has now, so the two results must be equal
        // byte for byte. The time is only printed: no limit is set on it, as it depends on the
        // machine.
        const std::vector<std::uint8_t> expected =
            ColouredHere(*form.Images().SourceBitmap, form.Settings(), form.Colour());
        const qint64 held = here.nsecsElapsed();
        QVERIFY(Bytes(*form.Images().ColourBitmap) == expected);
        qInfo("1920 x 625 colourised in %.1f ms: the event loop turned %lld times, standing still at most %.1f ms "
              "(a 1 ms timer); the same run on the window's thread would have held it %.1f ms",
              run / 1e6, ticks, longest / 1e6, held / 1e6);
    }

    // A run gives way to what the user does next: another file, another
    // Colourise, another colour stage. Nothing of the run left behind is
    // shown, and the run that follows shows all of its own progress.
    void ARunGivesWayToTheNextCommand() {
        QTemporaryDir dir;
        Windows windows;
        ScriptedForm& form = *windows.form1;
        // The third answer is for the save dialog; the first two go to the two Open commands.
        form.answers = {WriteLargeSignal(dir), TestData("golden/inputs/random_960x20.bmp"), dir.filePath("colour.bmp")};
        QVERIFY(Choose(form.Open1));
        Start(form.Colourise1);
        QVERIFY(form.Colourising());
        QVERIFY(Choose(form.Open1));
        QVERIFY(!form.Colourising());
        // Stays valid to the end of the test, since no further file is opened and each later run
        // writes into this same image.
        const chromaloom::ColourImage& grey = *form.Images().ColourBitmap;
        QCOMPARE(grey.Width(), 960);
        // The picture must still be the grey copy, so the abandoned run has written none of its
        // colours into it.
        QCOMPARE(grey.Row(7)[3 * 300], form.Images().SourceBitmap->Row(7)[300]);
        QVERIFY(!form.MenuSaveC->isEnabled());
        QCOMPARE(form.StatusBar1->PanelText(0), QString());
        QCOMPARE(form.ProgressBar1->value(), 0);

        RunRecorder run(form);
        Start(form.Colourise1);
        // The first Colourise is still going when this one is chosen, so this one has to replace
        // it and not merely wait for it.
        QVERIFY(Choose(form.Colourise1));
        // The run that gave way may have shown some progress first (on a
        // loaded machine it gets that far); the run that took its place shows
        // all of its own, in order, and ends at 0.
        const QList<int> whole{7, 14, 21, 28, 42, 50, 57, 64, 71, 78, 85, 0};
        QVERIFY(run.positions.size() >= whole.size());
        // Compares only the tail. With 15 positions recorded, mid(3) skips the three that belong
        // to the earlier run and leaves the 12 expected ones.
        QCOMPARE(run.positions.mid(run.positions.size() - whole.size()), whole);
        QCOMPARE(form.Images().ColourBitmap.get(), &grey);
        QVERIFY(Choose(form.MenuSaveC));
        QCOMPARE(FileBytes(dir.filePath("colour.bmp")), FileBytes(TestData("golden/expected/random_960x20.bmp")));

        // Standard colour chosen while the picture is colourised again.
        Start(form.Colourise1);
        // Choosing a stage is enough to have the picture coloured again. The bytes must match a
        // run made wholly at the Standard stage, with nothing left over from the exact one.
        QVERIFY(Choose(form.ColourStandard1));
        QVERIFY(Bytes(grey) ==
                ColouredHere(*form.Images().SourceBitmap, form.Settings(), chromaloom::ColourStage::Standard));
        // Puts the remembered choice back, or the windows of later tests would open with Standard
        // colour and miss their golden files.
        QVERIFY(Choose(form.ColourExact1));
        QVERIFY(RecordingApplication::Instance().errors.isEmpty());
    }

    // Save asked for while the picture is colourised waits for the colours.
    void SaveDuringTheRunSavesItsColours() {
        QTemporaryDir dir;
        Windows windows;
        ScriptedForm& form = *windows.form1;
        form.answers = {TestData("golden/inputs/pal_bars_960x312.bmp"), dir.filePath("colour.bmp")};
        QVERIFY(Choose(form.Open1));
        QVERIFY(!form.MenuSaveC->isEnabled());
        Start(form.Colourise1);
        QVERIFY(form.MenuSaveC->isEnabled());
        QVERIFY(Choose(form.MenuSaveC));
        // The save dialog may come only after Choose has returned, once the colours are ready, so
        // its arrival is waited for. The count is 2 because Open showed the first dialog.
        QTRY_VERIFY_WITH_TIMEOUT(form.dialogsShown.size() == 2, 60000);
        QCOMPARE(FileBytes(dir.filePath("colour.bmp")), FileBytes(TestData("golden/expected/pal_bars_default.bmp")));
    }

    // Closed during a run, the window stops it and goes at once.
    void ClosingDuringARunStopsIt() {
        QTemporaryDir dir;
        // Held by pointer so that the test can destroy the window at a chosen moment rather than
        // at the end of the scope.
        auto windows = std::make_unique<Windows>();
        ScriptedForm& form = *windows->form1;
        form.answers = {WriteLargeSignal(dir)};
        QVERIFY(Choose(form.Open1));
        Start(form.Colourise1);
        QVERIFY(Choose(form.Exit1));
        QVERIFY(!form.isVisible());
        QVERIFY(!form.Colourising());
        // Colourise is chosen again on the closed window, so that the destruction in the next step
        // is also tried straight after a start, without closing first.
        Start(form.Colourise1);
        windows.reset();
        QVERIFY(RecordingApplication::Instance().errors.isEmpty());
    }

    void ExitClosesAtOnceWithAnUnsavedResult() {
        Windows windows;
        ScriptedForm& form = *windows.form1;
        form.answers = {TestData("golden/inputs/random_53x6.bmp")};
        QVERIFY(Choose(form.Open1));
        QVERIFY(Choose(form.Colourise1));
        QVERIFY(Choose(form.Exit1));
        QVERIFY(!form.isVisible());
        // No dialog asks about the unsaved colours: the window is hidden and nothing modal is left
        // waiting.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
};

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// here, after the class definition.
CHROMALOOM_GUI_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
