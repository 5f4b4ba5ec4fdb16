#pragma once

#include "colctrls.h"
#include "form1.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// The main window with the user's answers to its file dialogs scripted: each
// dialog takes the next answer, an empty one meaning Cancel. With
// realFileDialogs set the dialogs run for real and the test works them.
class ScriptedForm : public TForm1 {
public:
    QStringList answers;
    QList<QFileDialog*> dialogsShown;
    bool realFileDialogs = false;

protected:
    QString RunFileDialog(QFileDialog& dialog) override {
        dialogsShown.append(&dialog);
        if (realFileDialogs) {
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            return TForm1::RunFileDialog(dialog);
        }
        return answers.takeFirst();
    }
};

// The program's two windows, created (and destroyed) in the entry point's order.
struct Windows {
    std::unique_ptr<ScriptedForm> form1 = std::make_unique<ScriptedForm>();
    std::unique_ptr<TForm2> form2 = std::make_unique<TForm2>(form1.get());

    Windows() {
        form1->SetSettingsDialog(form2.get());
        form1->show();
    }
};

// Waits until every main window shows what its colourising runs made; false
// if one has not within a minute.
[[nodiscard]] inline bool WaitForColours() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (QPointer<TForm1> form = qobject_cast<TForm1*>(window))
            if (!QTest::qWaitFor([&form] { return form.isNull() || !form->Colourising(); }, 60000))
                return false;
    return true;
}

// Chooses a menu command as a click would and lets its handler run, and the
// colourising it starts. False if the command is disabled, or its
// colourising never ends.
[[nodiscard]] inline bool Choose(QAction* command) {
    if (!command->isEnabled())
        return false;
    command->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return WaitForColours();
}

// Runs `act` once a modal window of type T is up (polling from the event loop
// of whatever is running modally by then). The polling ends with `context`,
// so a window that never came up leaves nothing behind for later tests.
template <typename T>
void WhenModal(QObject& context, std::function<void(T&)> act) {
    auto* poll = new QTimer(&context);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget()); window && window->isVisible()) {
            poll->stop();
            poll->deleteLater();
            act(*window);
        }
    });
    poll->start(5);
}

inline QString TestData(const QString& name) {
    return QStringLiteral(CHROMALOOM_TEST_DATA "/") + name;
}

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes an 8-bit BMP whose sample at (x, y) is sample(x, y).
inline QString WriteSignal(const QString& path, int width, int height, const std::function<int(int, int)>& sample) {
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> greys;
    for (int i = 0; i < 256; ++i)
        greys.append(qRgb(i, i, i));
    image.setColorTable(greys);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(sample(x, y));
    image.save(path, "BMP");
    return path;
}
