#pragma once

#include "application.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QTest>

// The application object of the window tests: the error box is replaced by a
// record of what it would have shown, so a test can read it without blocking.
class RecordingApplication : public chromaloom::Application {
public:
    struct ErrorBox {
        QString title;
        QString text;
    };

    using Application::Application;

    static RecordingApplication& Instance() { return *static_cast<RecordingApplication*>(qApp); }

    QList<ErrorBox> errors;
    bool showRealBoxes = false;

protected:
    void ShowError(const QString& title, const QString& text) override {
        if (showRealBoxes)
            Application::ShowError(title, text);
        else
            errors.append({title, text});
    }
};

#define CHROMALOOM_GUI_TEST_MAIN(TestClass)                                                                            \
    int main(int argc, char* argv[]) {                                                                                 \
        RecordingApplication application(argc, argv);                                                                  \
        application.SetTitle(QStringLiteral("Chromaloom  (c) test"));                                                  \
        TestClass tests;                                                                                               \
        return QTest::qExec(&tests, argc, argv);                                                                       \
    }
