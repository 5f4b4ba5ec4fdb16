/*
 * Turns standard exceptions into a modal error box, whether they leave an event handler or the
 * start-up steps. Both routes meet in ShowFailure, which completes the sentence and hands it to
 * the virtual ShowError. Exceptions not derived from std::exception pass through.
 */
#include "application.h"

#include <QMessageBox>

namespace chromaloom {

QString WithFullStop(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    }
    // False tells Qt the event was not handled, since its handler threw.
    return false;
}

void Application::ShowException(const std::exception& error) {
    ShowFailure(QString::fromUtf8(error.what()));
}

void Application::ShowFailure(const QString& message) {
    ShowError(title_, WithFullStop(message));
}

void ShowFailure(const QString& message) {
    // The cast gives null without an instance or with a plain QApplication; the box is then titled
    // with Qt's own application name.
    if (auto* application = qobject_cast<Application*>(QCoreApplication::instance()))
        application->ShowFailure(message);
    else
        QMessageBox::critical(nullptr, QApplication::applicationName(), WithFullStop(message));
}

int Application::Run(const std::function<void()>& startUp) {
    try {
        startUp();
    } catch (const std::exception& error) {
        ShowException(error);
        return 0;
    }
    exec();
    return 0;
}

void Application::ShowError(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

} // namespace chromaloom
