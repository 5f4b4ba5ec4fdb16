#pragma once

#include "ui_colctrls.h"

#include <QDialog>

// The settings dialog. Its controls are the only store of what it shows: they
// keep their contents from one showing to the next, and the main window reads
// them when the dialog is closed with OK.
class TForm2 : public QDialog, public Ui::TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

private:
    void FitCaptions();
};
