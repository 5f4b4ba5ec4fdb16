#pragma once

#include <QSettings>

#include <memory>

// What the window remembers between runs: the user's own settings file.
std::unique_ptr<QSettings> UserSettings();
