#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

namespace chromaloom {

// The message text as the error box shows it: a full stop is added when the
// last character sorts after "." (so "...", "(x)" and "a b " stay as they are).
QString WithFullStop(const QString& message);

// The application object: its error box shows what failed. The program's
// handlers show their own failures (ShowFailure); an exception that leaves
// an event handler all the same ends up here and is shown in the box too,
// and the event loop goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    // The name shown for the running program, used as the title of error boxes.
    const QString& Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }

    bool notify(QObject* receiver, QEvent* event) override;

    void ShowException(const std::exception& error);
    // Shows `message` in the error box, with its full stop.
    void ShowFailure(const QString& message);

    // Runs the start-up steps, then the event loop until the main window has
    // closed. A failure during start-up is shown and ends the program. The
    // exit code is 0 either way.
    int Run(const std::function<void()>& startUp);

protected:
    // Shows the error box and waits until it is closed.
    virtual void ShowError(const QString& title, const QString& text);

private:
    QString title_;
};

// Shows a failure a handler caught in the application's error box.
void ShowFailure(const QString& message);

} // namespace chromaloom
