/*
 * Asks for what a capture's file leaves open, and words capture errors so that they point at the
 * matching field. The constructor fills the fields from the stored settings, StartFrom may then
 * overwrite them with measured values, and accept stores them before closing, after which Answers
 * reads them. The widgets hold all the state in between. A disabled format or rate box marks a
 * question not asked: accept does not store it and Answers leaves it unset.
 */
#include "capture_dialog.h"

#include "user_settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <cmath>
#include <memory>

namespace {

const QString FormatKey = QStringLiteral("capture/format");
const QString RateKey = QStringLiteral("capture/inputRate");
const QString SystemKey = QStringLiteral("capture/system");

} // namespace

// The first entry is also the rate shown when none has been stored.
const QStringList CaptureDialog::CommonRates = {
    QStringLiteral("28636363"), QStringLiteral("35795454"), QStringLiteral("40000000"),
    QStringLiteral("17734475"), QStringLiteral("14318181"),
};

std::optional<double> ParseInputRate(const QString& text) {
    bool ok = false;
    const double rate = text.trimmed().toDouble(&ok);
    // Negating the range test also refuses NaN, which fails both comparisons; testing for below or
    // above the limits would let it through. The limits themselves are accepted.
    if (!ok || !(rate >= chromaloom::MinInputRate && rate <= chromaloom::MaxInputRate))
        return std::nullopt;
    return rate;
}

CaptureDialog::CaptureDialog(QWidget* parent, const QString& fileName, bool needsFormat, bool needsRate)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CaptureDialog"));
    setWindowTitle(QStringLiteral("Open capture"));
    const auto settings = UserSettings();

    FormatBox = new QComboBox(this);
    FormatBox->setObjectName(QStringLiteral("FormatBox"));
    // The empty data is what Answers returns as the format for this item, the same as when the
    // question is not asked.
    FormatBox->addItem(QStringLiteral("By the file's name"), QString());
    for (const std::string& format : chromaloom::CaptureFormats())
        FormatBox->addItem(QString::fromStdString(format), QString::fromStdString(format));
    // findData gives -1 for a stored format that is not in the list; max turns that into item 0,
    // by the file's name.
    FormatBox->setCurrentIndex(std::max(0, FormatBox->findData(settings->value(FormatKey).toString())));
    FormatBox->setEnabled(needsFormat);

    RateBox = new QComboBox(this);
    RateBox->setObjectName(QStringLiteral("RateBox"));
    RateBox->setEditable(true);
    RateBox->addItems(CommonRates);
    RateBox->setCurrentText(settings->value(RateKey, CommonRates.front()).toString());
    RateBox->setEnabled(needsRate);

    SystemBox = new QComboBox(this);
    SystemBox->setObjectName(QStringLiteral("SystemBox"));
    SystemBox->addItems({QStringLiteral("PAL"), QStringLiteral("NTSC")});
    // These texts are also what accept stores, so changing one changes how stored settings read.
    // The order counts too: index 1 means NTSC in StartFrom and Answers. A missing or other stored
    // value selects PAL.
    SystemBox->setCurrentIndex(settings->value(SystemKey).toString() == QLatin1String("NTSC") ? 1 : 0);

    MeasuredLabel = new QLabel(this);
    MeasuredLabel->setObjectName(QStringLiteral("MeasuredLabel"));
    MeasuredLabel->setWordWrap(true);
    MeasuredLabel->hide();

    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("%1 does not say everything the import needs.")
                                .arg(QFileInfo(fileName).fileName())));
    form->addRow(MeasuredLabel);
    form->addRow(QStringLiteral("Sample &format:"), FormatBox);
    form->addRow(QStringLiteral("Sampling &rate (Hz):"), RateBox);
    form->addRow(QStringLiteral("Colour &system:"), SystemBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CaptureDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CaptureDialog::reject);
    // OK only once the rate reads as one.
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    const auto checkRate = [this, ok] { ok->setEnabled(!RateBox->isEnabled() || ParseInputRate(RateBox->currentText())); };
    connect(RateBox, &QComboBox::editTextChanged, this, checkRate);
    // The rate was filled in before the signal was connected, so the button's first state has to
    // be set by hand.
    checkRate();
}

void CaptureDialog::StartFrom(const chromaloom::SettledReading& measured) {
    // A measured rate must come with InputRate set, as it is dereferenced unchecked. Whole rates
    // are written without decimals, others with three: 40000000 gives "40000000", 28636363.6363
    // gives "28636363.636". The 'f' format keeps large rates out of exponent form.
    if (measured.RateMeasured && RateBox->isEnabled())
        RateBox->setCurrentText(QString::number(*measured.Reading.InputRate, 'f',
                                                std::round(*measured.Reading.InputRate) == *measured.Reading.InputRate ? 0
                                                                                                                      : 3));
    if (measured.SystemMeasured)
        SystemBox->setCurrentIndex(*measured.System == chromaloom::VideoSystem::Ntsc ? 1 : 0);
    const std::string text = chromaloom::MeasurementText(measured);
    QString shown = QString::fromStdString(text);
    // An empty text has no first character to raise; the lone full stop it becomes below stays
    // hidden.
    if (!shown.isEmpty())
        shown[0] = shown[0].toUpper();
    MeasuredLabel->setText(shown + QLatin1Char('.'));
    MeasuredLabel->setVisible(!text.empty());
}

QString WithDialogField(const chromaloom::CaptureError& error) {
    const QString message = QString::fromStdString(error.what());
    switch (error.Blamed()) {
    case chromaloom::CaptureSetting::Format:
        return message + QStringLiteral("; check the capture dialog's Sample format");
    case chromaloom::CaptureSetting::InputRate:
        return message + QStringLiteral("; check the capture dialog's Sampling rate");
    case chromaloom::CaptureSetting::System:
        return message + QStringLiteral("; check the capture dialog's Colour system");
    // Neither has a field in this dialog, so the message goes out unchanged.
    case chromaloom::CaptureSetting::None:
    case chromaloom::CaptureSetting::Start:
        break;
    }
    return message;
}

CaptureAnswers CaptureDialog::Answers() const {
    CaptureAnswers answers;
    if (FormatBox->isEnabled())
        answers.Format = FormatBox->currentData().toString().toStdString();
    if (RateBox->isEnabled())
        answers.InputRate = ParseInputRate(RateBox->currentText());
    answers.System = SystemBox->currentIndex() == 1 ? chromaloom::VideoSystem::Ntsc : chromaloom::VideoSystem::Pal;
    return answers;
}

void CaptureDialog::accept() {
    // A disabled OK button does not stop a direct call to accept. With an unreadable rate the
    // dialog stays open and nothing is stored.
    if (RateBox->isEnabled() && !ParseInputRate(RateBox->currentText()))
        return;
    const auto settings = UserSettings();
    if (FormatBox->isEnabled())
        settings->setValue(FormatKey, FormatBox->currentData().toString());
    // The text is stored rather than the parsed number, so the rate comes back as it was typed.
    if (RateBox->isEnabled())
        settings->setValue(RateKey, RateBox->currentText().trimmed());
    settings->setValue(SystemKey, SystemBox->currentText());
    QDialog::accept();
}
