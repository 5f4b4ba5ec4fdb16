/*
 * Drives the application object through thrown exceptions and through its event loop, and checks
 * what reaches the user and which exit code comes back. The tests share one application instance,
 * whose error list is emptied before each of them. Messages are expected with the application's
 * title and a closing full stop that the exception's text lacks.
 */
#include "recording_application.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void init() { RecordingApplication::Instance().errors.clear(); }

    void ExceptionLeavingAHandlerIsShownAndTheLoopGoesOn() {
        auto& application = RecordingApplication::Instance();
        bool laterEventHandled = false;
        // Both calls are queued, so neither runs until sendPostedEvents. The throwing one comes
        // first, so the flag can be set only if delivery goes on after the exception.
        QMetaObject::invokeMethod(
            this, [] { throw std::runtime_error("Bitmap image is not valid"); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            this, [&] { laterEventHandled = true; }, Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);

        QCOMPARE(application.errors.size(), 1);
        QCOMPARE(application.errors[0].title, application.Title());
        QCOMPARE(application.errors[0].text, QStringLiteral("Bitmap image is not valid."));
        QVERIFY(laterEventHandled);
    }

    void ErrorBoxHasTheErrorIconAndTheApplicationTitle() {
        auto& application = RecordingApplication::Instance();
        application.showRealBoxes = true;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QTimer poll;
        // ShowException does not return while its box is open, so a timer firing inside the box's
        // own loop reads the box and closes it.
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                icon = box->icon();
                title = box->windowTitle();
                text = box->text();
                box->accept();
            }
        });
        poll.start(5);
        application.ShowException(std::runtime_error("Cannot read x.bmp: Permission denied"));
        application.showRealBoxes = false;

        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(title, application.Title());
        QCOMPARE(text, QStringLiteral("Cannot read x.bmp: Permission denied."));
    }

    void StartUpFailureIsShownAndEndsWithExitCodeZero() {
        auto& application = RecordingApplication::Instance();
        bool loopRan = false;
        QObject thisTest; // drops the timer when the test ends
        // A zero timer fires as soon as an event loop turns, so the flag staying false shows that
        // Run left without starting one.
        QTimer::singleShot(0, &thisTest, [&] { loopRan = true; });
        const int exitCode = application.Run([] { throw std::runtime_error("Cannot create the main window"); });

        QCOMPARE(exitCode, 0);
        QCOMPARE(application.errors.size(), 1);
        QCOMPARE(application.errors[0].text, QStringLiteral("Cannot create the main window."));
        QVERIFY(!loopRan);
    }

    void LoopRunsUntilTheMainWindowClosesThenExitCodeZero() {
        QWidget mainWindow;
        const int exitCode = RecordingApplication::Instance().Run([&] {
            mainWindow.show();
            // The close waits for the loop, so it comes after show().
            QTimer::singleShot(0, &mainWindow, &QWidget::close);
        });
        QCOMPARE(exitCode, 0);
        QVERIFY(!mainWindow.isVisible());
    }
};

CHROMALOOM_GUI_TEST_MAIN(ApplicationTest)
#include "application_test.moc"
