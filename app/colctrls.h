#pragma once

#include "settings.h"
#include "ui_colctrls.h"

#include <QDialog>

// The settings dialog. Its controls are the only store of what it shows: they
// keep their contents from one showing to the next, and the main window reads
// them when the dialog is closed with OK. The stored form's layouts place the
// controls and fix the dialog's size at what the font in use needs, never
// below the stored 265 x 288.
class TForm2 : public QDialog, public Ui::TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // The decoder settings the controls show: the rates parsed from the
    // combo boxes' texts, the colour system from the selected item.
    chromaloom::DecoderSettings Settings() const;
};
