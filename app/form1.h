#pragma once

#include "image_pair.h"
#include "run.h"
#include "settings.h"
#include "ui_form1.h"

#include <QMainWindow>
#include <QString>

class QFileDialog;
class TForm2;

// The main window: owns the image pair and the decoder settings, shows the
// colour image on a black surround, and carries the status and progress of a
// decoding run.
class TForm1 : public QMainWindow, public Ui::TForm1, private chromaloom::RunObserver {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The dialog that "Settings..." shows; created after this window.
    void SetSettingsDialog(TForm2* dialog) { Form2 = dialog; }

    const chromaloom::ImagePair& Images() const { return images_; }
    const chromaloom::DecoderSettings& Settings() const { return settings_; }

    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;

protected:
    // Runs a file dialog; gives the chosen file name, or an empty one if the
    // user cancelled.
    virtual QString RunFileDialog(QFileDialog& dialog);

private slots:
    void Exit1Click();
    void Open1Click();
    void Colourise1Click();
    void Settings1Click();
    void MenuSaveCClick();
    void ScrollBox1Resize();
    void StatusBar1DrawPanel(chromaloom::StatusBar* statusBar, int panel, const QRect& rect);

private:
    void FormDestroy();
    void LoadImagePair(const QString& fileName);

    // How a decoding run reaches the window.
    void StatusText(const std::string& text) override;
    void Progress(int position) override;
    void EnableSave() override;
    void RepaintView() override;

    TForm2* Form2 = nullptr;
    chromaloom::ImagePair images_;
    chromaloom::DecoderSettings settings_;
};
