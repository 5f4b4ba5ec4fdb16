#pragma once

#include "application.h"

#include <QAction>
#include <QMetaObject>
#include <QObject>

#include <exception>
#include <utility>

// How work reaches the window's thread. A worker posts what it found to an
// object of the window's thread, which emits it there as a signal, so no
// connection to such a signal needs a type of its own. A menu command runs
// from the event loop once its menu has closed and shows its own failure;
// nothing leaves a handler as an exception.

// Runs `work` on `receiver`'s thread from its event loop; dropped if the
// receiver is destroyed first.
template <typename Work>
void PostToWindow(QObject* receiver, Work&& work) {
    QMetaObject::invokeMethod(receiver, std::forward<Work>(work), Qt::QueuedConnection);
}

// Runs `work`; a failure it throws is shown in the error box.
template <typename Work>
void ShowingFailures(Work&& work) {
    try {
        std::forward<Work>(work)();
    } catch (const std::exception& error) {
        chromaloom::ShowFailure(QString::fromUtf8(error.what()));
    }
}

// Connects a menu command to its handler.
template <typename Receiver>
void ConnectCommand(QAction* command, Receiver* receiver, void (Receiver::*handler)()) {
    QObject::connect(
        command, &QAction::triggered, receiver,
        [receiver, handler] { ShowingFailures([&] { (receiver->*handler)(); }); }, Qt::QueuedConnection);
}
