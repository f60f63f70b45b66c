#pragma once

// Texts in the user's language: the translations a program installs, and the system's error
// messages through them.

#include <QLocale>
#include <QString>

namespace mirelune {

// Installs the translation called name for the locale from the folder (name_ja.qm under a
// Japanese locale) when the folder has one; nothing otherwise. After the application exists.
void installTranslation(const QLocale& locale, const QString& name, const QString& folder);

// A message of the system's about a file, as Qt words it, in the user's language where Qt's
// translations have it: Qt words the commonest errors itself, in English. Unchanged otherwise.
QString systemMessage(const QString& message);

} // namespace mirelune
