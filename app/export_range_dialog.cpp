/*
 * Builds the form and turns its widgets' state into a start and a count. The constructor sets
 * limits and values first, then connects the signals that keep the range ordered and greyed out
 * while the whole capture is ticked. Nothing is cached, so both getters read the widgets as they
 * stand when called.
 */
#include "export_range_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

#include <algorithm>

ExportRangeDialog::ExportRangeDialog(QWidget* parent, std::int64_t current, std::int64_t last) : QDialog(parent) {
    setObjectName(QStringLiteral("ExportRangeDialog"));
    setWindowTitle(QStringLiteral("Export which images"));
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) * 2);
    // Spin boxes hold int, so a larger last image is cut to INT32_MAX, and -1 gives 0.
    const int top = int(std::clamp<std::int64_t>(last, 0, INT32_MAX));
    WholeBox = new QCheckBox(QStringLiteral("The &whole capture"), this);
    WholeBox->setChecked(true);
    FromSpin = new QSpinBox(this);
    FromSpin->setRange(0, top);
    FromSpin->setValue(int(std::clamp<std::int64_t>(current, 0, top)));
    ToSpin = new QSpinBox(this);
    ToSpin->setRange(0, top);
    ToSpin->setValue(top);
    // A range runs forwards: each end keeps the other on its side.
    connect(FromSpin, &QSpinBox::valueChanged, ToSpin, [this](int from) { ToSpin->setValue(std::max(from, ToSpin->value())); });
    // The two handlers cannot loop, since setValue signals only a changed value: with 3 to 8,
    // entering 2 in To pulls From to 2 and stops there.
    connect(ToSpin, &QSpinBox::valueChanged, FromSpin, [this](int to) { FromSpin->setValue(std::min(to, FromSpin->value())); });
    const auto enableRange = [this](bool whole) {
        FromSpin->setEnabled(!whole);
        ToSpin->setEnabled(!whole);
    };
    connect(WholeBox, &QCheckBox::toggled, this, enableRange);
    // The box was ticked before the connection, so toggled has not run this yet.
    enableRange(true);

    auto* form = new QFormLayout(this);
    form->addRow(WholeBox);
    form->addRow(QStringLiteral("&From image:"), FromSpin);
    form->addRow(QStringLiteral("&To image:"), ToSpin);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::int64_t ExportRangeDialog::Start() const {
    return WholeBox->isChecked() ? 0 : FromSpin->value();
}

std::int64_t ExportRangeDialog::Count() const {
    // Widened before the sum, as 0 to INT32_MAX counts 2147483648 images; 5 to 5 counts 1.
    return WholeBox->isChecked() ? -1 : std::int64_t{ToSpin->value()} - FromSpin->value() + 1;
}
