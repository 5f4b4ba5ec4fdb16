#include "form1.h"

#include "colctrls.h"
#include "decimal_text.h"
#include "modal_dialog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QScrollBar>

#include <algorithm>

namespace {

// A large file takes seconds to load, during which the window takes no
// input: the busy cursor and a status text say so, until the load succeeds
// or fails.
class LoadingNotice {
public:
    LoadingNotice(chromaloom::StatusBar& statusBar, const QString& fileName) : statusBar_(statusBar) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        statusBar_.SetPanelText(0, QStringLiteral("Loading %1...").arg(QFileInfo(fileName).fileName()));
    }
    ~LoadingNotice() {
        statusBar_.SetPanelText(0, QString());
        QApplication::restoreOverrideCursor();
    }
    LoadingNotice(const LoadingNotice&) = delete;
    LoadingNotice& operator=(const LoadingNotice&) = delete;

private:
    chromaloom::StatusBar& statusBar_;
};

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setupUi(this);
    // The stored size is that of the client area: picture view and status bar.
    resize(763, 339 + MainMenu1->sizeHint().height());
    move(13, 171);

    // Image pair absent and settings at their defaults: the members' own
    // initial values. The bands and the picture cover the whole view, so the
    // box paints no background of its own.
    ScrollBox1->viewport()->setAutoFillBackground(false);
    ScrollBoxArea->setAutoFillBackground(false);
    StatusBar1->SetPanelStyle(1, chromaloom::StatusBar::PanelStyle::OwnerDraw);

    Open1->setShortcuts(QKeySequence::Open);
    MenuSaveC->setShortcuts(QKeySequence::Save);
    Exit1->setShortcuts(QKeySequence::Quit);

    OpenDialog1 = new QFileDialog(this, QString(), QString(), QStringLiteral("Bitmaps (*.bmp)"));
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);

    SaveDialog1 = new QFileDialog(this, QString(), QString(), QStringLiteral("Bitmap (*.bmp)"));
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setDefaultSuffix(QStringLiteral("bmp"));
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, false);

    // Commands run from the event loop rather than inside the menu's own
    // event handling, so an exception leaving a handler unwinds only through
    // the event delivery to the application object.
    connect(Open1, &QAction::triggered, this, &TForm1::Open1Click, Qt::QueuedConnection);
    connect(MenuSaveC, &QAction::triggered, this, &TForm1::MenuSaveCClick, Qt::QueuedConnection);
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click, Qt::QueuedConnection);
    connect(Colourise1, &QAction::triggered, this, &TForm1::Colourise1Click, Qt::QueuedConnection);
    connect(Settings1, &QAction::triggered, this, &TForm1::Settings1Click, Qt::QueuedConnection);
    connect(ScrollBox1, &chromaloom::ScrollBox::Resized, this, &TForm1::ScrollBox1Resize);
    connect(StatusBar1, &chromaloom::StatusBar::DrawPanel, this, &TForm1::StatusBar1DrawPanel);
}

TForm1::~TForm1() {
    FormDestroy();
}

QString TForm1::RunFileDialog(QFileDialog& dialog) {
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void TForm1::Exit1Click() {
    close();
}

void TForm1::Open1Click() {
    const QString fileName = RunFileDialog(*OpenDialog1);
    if (fileName.isEmpty())
        return;
    LoadImagePair(fileName);
    MenuSaveC->setEnabled(false);
    Image1->SetPicture(images_.ColourBitmap.get());
    ScrollBox1->SetRanges(images_.ColourBitmap->Width(), images_.ColourBitmap->Height());
    ScrollBox1Resize();
    // A new picture is shown from its top-left corner.
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);
}

void TForm1::LoadImagePair(const QString& fileName) {
    const LoadingNotice notice(*StatusBar1, fileName);
    chromaloom::LoadImagePair(images_, QFile::encodeName(fileName).toStdString());
}

void TForm1::FormDestroy() {
    Image1->SetPicture(nullptr);
    images_.SourceBitmap.reset();
    images_.ColourBitmap.reset();
}

void TForm1::Colourise1Click() {
    chromaloom::Colourise(settings_, images_, *this);
}

void TForm1::Settings1Click() {
    if (RunModal(*Form2) != QDialog::Accepted)
        return;
    settings_.SampleRate = chromaloom::ParseDecimal(Form2->ComboBox1->currentText().toStdString());
    settings_.SubcarrierFreq = chromaloom::ParseDecimal(Form2->ComboBox3->currentText().toStdString());
    settings_.ColourSystem = Form2->ComboBox2->currentIndex() == 0 ? 'P' : 'N';
    settings_.Saturation = Form2->SatScroll->value();
    settings_.Brightness = Form2->BrightScroll->value();
}

void TForm1::MenuSaveCClick() {
    // Nothing to write without a colour image (the command is then disabled).
    if (!images_.ColourBitmap)
        return;
    const QString fileName = RunFileDialog(*SaveDialog1);
    if (fileName.isEmpty())
        return;
    chromaloom::SaveBmp24(*images_.ColourBitmap, QFile::encodeName(fileName).toStdString());
}

void TForm1::ScrollBox1Resize() {
    int bandHeight = ScrollBox1->ClientHeight();
    int bandWidth = ScrollBox1->ClientWidth();
    if (const chromaloom::ColourImage* colour = images_.ColourBitmap.get()) {
        bandHeight = std::max(bandHeight - colour->Height(), 0);
        bandWidth = std::max(bandWidth - colour->Width(), 0);
    }
    Shape1->resize(Shape1->width(), bandHeight);
    Shape2->resize(bandWidth, Shape2->height());
}

void TForm1::StatusBar1DrawPanel(chromaloom::StatusBar*, int, const QRect& rect) {
    ProgressBar1->setGeometry(rect);
}

void TForm1::StatusText(const std::string& text) {
    StatusBar1->SetPanelText(0, QString::fromStdString(text));
}

void TForm1::Progress(int position) {
    // The event loop is held up during a run: draw the bar now, when it moves.
    if (ProgressBar1->value() == position)
        return;
    ProgressBar1->setValue(position);
    ProgressBar1->repaint();
}

void TForm1::EnableSave() {
    // A run made before any image was opened leaves nothing to save.
    MenuSaveC->setEnabled(images_.ColourBitmap != nullptr);
}

void TForm1::RepaintView() {
    ScrollBox1->repaint();
}
