#pragma once

#include "open_capture.h"
#include "sample_source.h"
#include "settle_reading.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;

// What a capture's file does not say about itself: the format its samples
// are stored in, their rate, and the colour system.
struct CaptureAnswers {
    std::string Format; // empty: by the file name's extension
    std::optional<double> InputRate;
    chromaloom::VideoSystem System = chromaloom::VideoSystem::Pal;
};

// The small dialog that asks for them. It offers the common capture rates,
// starts from the last answers given (kept in the user's settings) and keeps
// the new ones when the user presses OK.
class CaptureDialog : public QDialog {
    Q_OBJECT
public:
    // The rates capture cards and ADCs commonly run at, in Hz.
    static const QStringList CommonRates;

    // `needsRate` and `needsFormat` enable those questions; the system is
    // always asked.
    CaptureDialog(QWidget* parent, const QString& fileName, bool needsFormat, bool needsRate);

    // Starts from what the capture's samples measured: its rate and system,
    // shown with how they were found.
    void StartFrom(const chromaloom::SettledReading& measured);

    // The answers as they stand; valid once the dialog was accepted.
    CaptureAnswers Answers() const;

    void accept() override;

    QComboBox* FormatBox = nullptr;
    QComboBox* RateBox = nullptr;
    QComboBox* SystemBox = nullptr;
    QLabel* MeasuredLabel = nullptr;
};

// A capture's error with the field of this dialog that gives the setting it
// blames: "...; check the capture dialog's Sampling rate".
QString WithDialogField(const chromaloom::CaptureError& error);

// The rate typed or chosen, in Hz, if it reads as one ("28636363.636" too).
std::optional<double> ParseInputRate(const QString& text);
