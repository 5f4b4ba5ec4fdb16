#pragma once

class QDialog;

// Runs `dialog` modally and gives its result. A popup of the dialog's (a file
// name completer's list, say) can outlive it when the dialog closes with the
// popup still up: the application then stays in popup mode and hands the next
// key, the Alt+C of a keyboard user, to that hidden list, which swallows it.
// Such popups are closed here, so the window the dialog returns to gets every
// key from the first.
int RunModal(QDialog& dialog);
