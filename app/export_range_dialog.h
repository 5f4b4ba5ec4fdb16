#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QSpinBox;

// Asks which of a capture's images an export takes: all of them, or a range
// from one image to another, both included. The range starts at the image
// shown.
class ExportRangeDialog : public QDialog {
    Q_OBJECT
public:
    // `last` is the last image known so far.
    ExportRangeDialog(QWidget* parent, std::int64_t current, std::int64_t last);

    // The images to skip, and how many to export (-1 for all the rest).
    std::int64_t Start() const;
    std::int64_t Count() const;

    QCheckBox* WholeBox = nullptr;
    QSpinBox* FromSpin = nullptr;
    QSpinBox* ToSpin = nullptr;
};
