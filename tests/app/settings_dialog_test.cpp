/*
 * Works the settings dialog through its controls, then checks what the main form's settings hold
 * and how the next run behaves. Edits sit in the dialog until OK applies them; tests read them
 * back through Settings() on form1, and two go on to open a picture and colourise it.
 * UseSettingsDialog is the common path: it opens the dialog from the menu, hands it to a lambda,
 * and expects it hidden again afterwards. What the application would have shown as error boxes is
 * read from its recorded list, which is shared by the whole run and so emptied before each test.
 */
#include "recording_application.h"
#include "window_driver.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdlib>

// Lets DecoderSettings be a column type in a test table, which addColumn and QFETCH need. It has
// to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(chromaloom::DecoderSettings)

namespace {

constexpr auto Pal = chromaloom::ColourSystemKind::Pal;
constexpr auto Ntsc = chromaloom::ColourSystemKind::Ntsc;

// Opens "Settings..." and lets `user` work the dialog while it is up. A dialog
// that the user left open (a failed check) is closed without OK.
void UseSettingsDialog(Windows& windows, std::function<void(TForm2&)> user) {
    // Registered before the menu entry is chosen, because the lambda must run while the dialog is
    // up; once Choose returns, the dialog is expected to be gone.
    WhenModal<TForm2>(*windows.form1, [user = std::move(user)](TForm2& dialog) {
        user(dialog);
        // A failed QVERIFY or QCOMPARE returns only from the lambda it stands in, so control gets
        // here even then, with the dialog still open.
        if (dialog.isVisible())
            dialog.reject();
    });
    // A failure here leaves only this helper. The calling test carries on with its next statement,
    // though Qt Test has already marked it as failed.
    QVERIFY(Choose(windows.form1->Settings1));
    QVERIFY(!windows.form2->isVisible());
}

// Only for editable boxes, as lineEdit() is null for others such as ComboBox2. The old text is
// selected first so that the keys replace it; otherwise the digits would be added to the
// "15000000" already there.
void TypeInto(QComboBox* box, const QString& text) {
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), text);
}

void ClickOk(TForm2& dialog) {
    QTest::mouseClick(dialog.OK, Qt::LeftButton);
}

// Returns the texts in list order, so one comparison covers the count, the wording and the order.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

// Each test builds its own Windows, so edits and applied settings do not carry over to another
// test or data row.
class SettingsDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The list belongs to the
    // application object, which outlives them, so an earlier error would otherwise upset the
    // checks on its size.
    void init() { RecordingApplication::Instance().errors.clear(); }

    void DialogIsBuiltHiddenWithItsControls() {
        Windows windows;
        TForm2& dialog = *windows.form2;
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Colourisation settings"));
        // The mask must come out as zero, so a single one of these hints being set fails the
        // check.
        QVERIFY(!(dialog.windowFlags() &
                  (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint)));

        QCOMPARE(Items(dialog.ComboBox1), (QStringList{"10000000", "14161000", "15000000", "16000000", "20000000"}));
        // Other tests pick the system by its index here: 0 is PAL, 1 is NTSC and 2 is the item
        // holding one space.
        QCOMPARE(Items(dialog.ComboBox2), (QStringList{"PAL (single field)", "NTSC (full-frame)", " "}));
        QCOMPARE(Items(dialog.ComboBox3), (QStringList{"4433619", "3579545"}));
        QVERIFY(dialog.ComboBox1->isEditable() && dialog.ComboBox3->isEditable());
        QVERIFY(!dialog.ComboBox2->isEditable());
        // These starting values have to agree with a default-constructed DecoderSettings: the
        // "untouched" row further down presses OK without an edit and expects exactly the
        // defaults.
        QCOMPARE(dialog.ComboBox1->currentText(), QStringLiteral("15000000"));
        QCOMPARE(dialog.ComboBox2->currentIndex(), 0);
        QCOMPARE(dialog.ComboBox3->currentText(), QStringLiteral("4433619"));
        for (QScrollBar* bar : {dialog.BrightScroll, dialog.SatScroll}) {
            QCOMPARE(bar->minimum(), 0);
            QCOMPARE(bar->maximum(), 100);
            QCOMPARE(bar->singleStep(), 1);
            QCOMPARE(bar->pageStep(), 5);
        }
        QCOMPARE(dialog.BrightScroll->value(), 85);
        QCOMPARE(dialog.SatScroll->value(), 64);
        QVERIFY(dialog.OK->isDefault());
    }

    // The layouts place the dialog as stored, at any font size: the captions
    // whole, each level with and left of its control, the rows in order inside
    // their group boxes, OK centred below them; the dialog at 219, 219 with a
    // fixed size never below the stored 265 x 288, growing with the font.
    void LayoutHoldsEveryControlWhole_data() {
        // Zero means that the font is left alone.
        QTest::addColumn<int>("pointSize");
        QTest::newRow("stored font") << 0;
        QTest::newRow("14 points") << 14;
    }
    void LayoutHoldsEveryControlWhole() {
        QFETCH(int, pointSize);
        Windows windows;
        QSize storedFontSize;
        // The dialog is opened once with its stored font just to measure it, and the larger font
        // is set only after it has closed. The second opening below then has a size to compare
        // with.
        if (pointSize != 0) {
            UseSettingsDialog(windows, [&](TForm2& dialog) { storedFontSize = dialog.size(); });
            QFont font = windows.form2->font();
            font.setPointSize(pointSize);
            windows.form2->setFont(font);
        }
        UseSettingsDialog(windows, [&](TForm2& dialog) {
            QCOMPARE(dialog.pos(), QPoint(219, 219));
            QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
            QCOMPARE(dialog.size(), dialog.minimumSize());
            QVERIFY(dialog.width() >= 265 && dialog.height() >= 288);
            // A default QSize is invalid, so growth is checked only in the row that changed the
            // font.
            if (storedFontSize.isValid())
                QVERIFY(dialog.width() > storedFontSize.width() && dialog.height() > storedFontSize.height());

            // Gives a widget's rectangle in dialog coordinates. Captions and controls are compared
            // with group boxes and with each other, which their parent-relative positions would
            // not allow.
            const auto area = [&](const QWidget* widget) {
                return QRect(widget->mapTo(&dialog, QPoint()), widget->size());
            };
            // Listed from top to bottom; the rowsEnd check below depends on that order.
            const struct {
                QLabel* caption;
                QWidget* control;
                QSize stored;
                QGroupBox* box;
            } rows[] = {{dialog.Label1, dialog.ComboBox1, {73, 21}, dialog.GroupBox1},
                        {dialog.Label2, dialog.ComboBox2, {113, 21}, dialog.GroupBox1},
                        {dialog.Label3, dialog.ComboBox3, {73, 21}, dialog.GroupBox1},
                        {dialog.Label4, dialog.BrightScroll, {121, 16}, dialog.GroupBox2},
                        {dialog.Label6, dialog.SatScroll, {121, 16}, dialog.GroupBox2}};
            int rowsEnd = 0;
            for (const auto& row : rows) {
                const QRect caption = area(row.caption);
                const QRect control = area(row.control);
                QVERIFY2(row.caption->width() >= row.caption->sizeHint().width(), qPrintable(row.caption->text()));
                // expandedTo takes the larger value in each direction, so equality means at least
                // the stored size both ways. A control of 80 x 20 against a stored 73 x 21 gives
                // 80 x 21 and fails.
                QCOMPARE(control.size().expandedTo(row.stored), control.size());
                if (!row.control->inherits("QScrollBar"))
                    QVERIFY(control.width() >= row.control->sizeHint().width());
                QVERIFY2(caption.right() < control.left(), qPrintable(row.caption->text()));
                // Level means that the caption's middle falls within the control's height; the two
                // need not share a centre line.
                QVERIFY(caption.center().y() >= control.top() && caption.center().y() <= control.bottom());
                QVERIFY(area(row.box).contains(caption) && area(row.box).contains(control));
                // Each control must start below the bottom of the one before, across both group
                // boxes.
                QVERIFY(control.top() > rowsEnd);
                rowsEnd = control.bottom();
            }
            QCOMPARE(dialog.BrightScroll->x(), dialog.SatScroll->x());

            const QRect technical = area(dialog.GroupBox1);
            const QRect aesthetic = area(dialog.GroupBox2);
            const QRect ok = area(dialog.OK);
            QCOMPARE(technical.size().expandedTo({249, 129}), technical.size());
            QCOMPARE(aesthetic.size().expandedTo({249, 81}), aesthetic.size());
            QCOMPARE(ok.size().expandedTo({75, 25}), ok.size());
            QVERIFY(technical.bottom() < aesthetic.top() && aesthetic.bottom() < ok.top());
            // The united rectangle encloses all three, so one test shows that none of them sticks
            // out of the dialog.
            QVERIFY(QRect(QPoint(), dialog.size()).contains(technical | aesthetic | ok));
            // Centres are whole pixels, so one pixel of rounding is allowed. In a dialog 266 wide
            // the centre is 132, and a button 75 wide placed at 96 has its centre at 133.
            QVERIFY(std::abs(ok.center().x() - dialog.rect().center().x()) <= 1);
        });
    }

    // Tab goes from the combo boxes to OK, then to the two scroll bars, and round again.
    void TabOrderRunsAsStored() {
        Windows windows;
        QList<QWidget*> visited;
        UseSettingsDialog(windows, [&](TForm2& dialog) {
            // Without an active window focusWidget() can be null, and the loop would have nothing
            // to send its keys to.
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            // There are six stops, so the seventh entry shows the wrap back to ComboBox1. Focus is
            // noted before Tab is pressed, which makes the first entry the control focused on
            // opening.
            for (int i = 0; i < 7; ++i) {
                visited.append(QApplication::focusWidget());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
        });
        TForm2& dialog = *windows.form2;
        QCOMPARE(visited, (QList<QWidget*>{dialog.ComboBox1, dialog.ComboBox2, dialog.ComboBox3, dialog.OK,
                                           dialog.BrightScroll, dialog.SatScroll, dialog.ComboBox1}));
    }

    void OkAppliesWhatTheControlsHold_data() {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("system");
        QTest::addColumn<QString>("subcarrier");
        // Holds a Qt::Key as an int, with 0 for no key press; -1 plays the same part in the system
        // column.
        QTest::addColumn<int>("saturationKey");
        QTest::addColumn<chromaloom::DecoderSettings>("applied");
        const chromaloom::DecoderSettings defaults;
        // A row with no text leaves that control untouched.
        QTest::newRow("untouched") << QString() << -1 << QString() << 0 << defaults;
        // The values run rate, subcarrier, system, saturation, brightness. Saturation comes before
        // brightness, and swapping 64 and 85 would still compile.
        QTest::newRow("rate not in the list")
            << "12345678" << -1 << QString() << 0 << chromaloom::DecoderSettings{12345678, 4433619, Pal, 64, 85};
        // The leading digits count and the text after them is dropped, giving 14161000.
        QTest::newRow("unit after the rate")
            << "14161000 Hz" << -1 << QString() << 0 << chromaloom::DecoderSettings{14161000, 4433619, Pal, 64, 85};
        QTest::newRow("NTSC") << QString() << 1 << "3579545" << 0
                              << chromaloom::DecoderSettings{15000000, 3579545, Ntsc, 64, 85};
        // The subcarrier stays at 4433619: choosing a system does not alter it, which is why the
        // NTSC row types 3579545 itself.
        QTest::newRow("blank item is NTSC")
            << QString() << 2 << QString() << 0 << chromaloom::DecoderSettings{15000000, 4433619, Ntsc, 64, 85};
        QTest::newRow("saturation fully left") << QString() << -1 << QString() << int(Qt::Key_Home)
                                               << chromaloom::DecoderSettings{15000000, 4433619, Pal, 0, 85};
        QTest::newRow("saturation fully right") << QString() << -1 << QString() << int(Qt::Key_End)
                                                << chromaloom::DecoderSettings{15000000, 4433619, Pal, 100, 85};
    }
    void OkAppliesWhatTheControlsHold() {
        QFETCH(QString, rate);
        QFETCH(int, system);
        QFETCH(QString, subcarrier);
        QFETCH(int, saturationKey);
        QFETCH(chromaloom::DecoderSettings, applied);
        Windows windows;
        UseSettingsDialog(windows, [&](TForm2& dialog) {
            if (!rate.isEmpty())
                TypeInto(dialog.ComboBox1, rate);
            // Index 0 is a real choice, PAL, so only negative values mean leave alone.
            if (system >= 0)
                dialog.ComboBox2->setCurrentIndex(system);
            if (!subcarrier.isEmpty())
                TypeInto(dialog.ComboBox3, subcarrier);
            if (saturationKey != 0)
                QTest::keyClick(dialog.SatScroll, Qt::Key(saturationKey));
            ClickOk(dialog);
        });
        const chromaloom::DecoderSettings& settings = windows.form1->Settings();
        QCOMPARE(settings.SampleRate, applied.SampleRate);
        QCOMPARE(settings.SubcarrierFreq, applied.SubcarrierFreq);
        QCOMPARE(settings.ColourSystem, applied.ColourSystem);
        QCOMPARE(settings.Saturation, applied.Saturation);
        QCOMPARE(settings.Brightness, applied.Brightness);
    }

    void ClosingWithoutOkAppliesNothingAndKeepsTheEdits() {
        Windows windows;
        UseSettingsDialog(windows, [](TForm2& dialog) {
            TypeInto(dialog.ComboBox1, "16000000");
            dialog.ComboBox2->setCurrentIndex(1);
            // One single step, taking brightness from 85 to 86.
            QTest::keyClick(dialog.BrightScroll, Qt::Key_Right);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(windows.form1->Settings().SampleRate, 15000000);
        QCOMPARE(windows.form1->Settings().ColourSystem, Pal);
        QCOMPARE(windows.form1->Settings().Brightness, 85);

        // The same dialog object opens again and still shows the abandoned edits. Accepting it now
        // applies them with nothing retyped.
        UseSettingsDialog(windows, [](TForm2& dialog) {
            QCOMPARE(dialog.ComboBox1->currentText(), QStringLiteral("16000000"));
            QCOMPARE(dialog.ComboBox2->currentIndex(), 1);
            QCOMPARE(dialog.BrightScroll->value(), 86);
            QTest::keyClick(dialog.ComboBox2, Qt::Key_Return); // Enter chooses the default button
        });
        QCOMPARE(windows.form1->Settings().SampleRate, 16000000);
        QCOMPARE(windows.form1->Settings().ColourSystem, Ntsc);
        QCOMPARE(windows.form1->Settings().Brightness, 86);
    }

    void NextRunDecodesWithTheAppliedSettings_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("system");
        QTest::addColumn<QString>("subcarrier");
        QTest::addColumn<int>("saturationKey");
        QTest::addColumn<int>("brightnessKey");
        QTest::addColumn<QString>("expected");
        QTest::newRow("NTSC at 14.161 MHz") << "random_906x16.bmp"
                                            << "14161000" << 1 << "3579545" << 0 << 0 << "random_906x16_ntsc.bmp";
        QTest::newRow("20 MHz, saturation and brightness 100")
            << "random_1280x24.bmp"
            << "20000000" << 0 << QString() << int(Qt::Key_End) << int(Qt::Key_End)
            << "random_1280x24_20MHz_sat100_bright100.bmp";
    }
    void NextRunDecodesWithTheAppliedSettings() {
        QFETCH(QString, input);
        QFETCH(QString, rate);
        QFETCH(int, system);
        QFETCH(QString, subcarrier);
        QFETCH(int, saturationKey);
        QFETCH(int, brightnessKey);
        QFETCH(QString, expected);
        // Declared before the windows, so the directory is removed only after they are destroyed.
        QTemporaryDir dir;
        Windows windows;
        ScriptedForm& form = *windows.form1;
        // In the order they are needed: the picture to open, then the file to save the colour
        // result to.
        form.answers = {TestData("golden/inputs/" + input), dir.filePath("colour.bmp")};
        QVERIFY(Choose(form.Open1));
        UseSettingsDialog(windows, [&](TForm2& dialog) {
            TypeInto(dialog.ComboBox1, rate);
            dialog.ComboBox2->setCurrentIndex(system);
            if (!subcarrier.isEmpty())
                TypeInto(dialog.ComboBox3, subcarrier);
            if (saturationKey != 0)
                QTest::keyClick(dialog.SatScroll, Qt::Key(saturationKey));
            if (brightnessKey != 0)
                QTest::keyClick(dialog.BrightScroll, Qt::Key(brightnessKey));
            ClickOk(dialog);
        });
        QVERIFY(Choose(form.Colourise1));
        QVERIFY(Choose(form.MenuSaveC));
        // Checked before the files, so a run that failed shows up as an error and not merely as
        // differing bytes.
        QVERIFY(RecordingApplication::Instance().errors.isEmpty());
        QCOMPARE(FileBytes(dir.filePath("colour.bmp")), FileBytes(TestData("golden/expected/" + expected)));
    }

    void RateThatIsNotANumberStopsTheRun() {
        Windows windows;
        ScriptedForm& form = *windows.form1;
        form.answers = {TestData("golden/inputs/random_53x6.bmp")};
        QVERIFY(Choose(form.Open1));
        UseSettingsDialog(windows, [](TForm2& dialog) {
            TypeInto(dialog.ComboBox1, "fifteen MHz");
            ClickOk(dialog);
        });
        // Text that does not start with a number is applied as 0. OK raises no complaint; the
        // error comes only when the run starts.
        QCOMPARE(form.Settings().SampleRate, 0);

        QVERIFY(Choose(form.Colourise1));
        auto& errors = RecordingApplication::Instance().errors;
        // Also guards the errors[0] below, since a failed comparison leaves the test here.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].text, QStringLiteral("Invalid floating point operation."));
        QVERIFY(!form.MenuSaveC->isEnabled());
        QCOMPARE(form.StatusBar1->PanelText(0), QString());
    }
};

// The generated main creates the RecordingApplication before the test object, and Instance()
// relies on that when it casts qApp. The .moc include after it supplies the meta-object code for a
// Q_OBJECT class defined in a .cpp file; without it the program would not link.
CHROMALOOM_GUI_TEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
