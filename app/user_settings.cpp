/*
 * Opens the user's INI settings through a new object on each call, owned by the caller.
 */
#include "user_settings.h"

std::unique_ptr<QSettings> UserSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Chromaloom"),
                                       QStringLiteral("chromaloom"));
}
