#pragma once

// Qt's own texts (a text field's context menu, the buttons of a box) and the program's answers
// on the command line in the user's language.

#include <QLocale>

namespace mirelune::app {

// Installs Qt's translation for the locale from the folder the system keeps it in; nothing
// when the system has none (qt6-translations-l10n brings them). After the application exists.
void translateToolkit(const QLocale& locale = QLocale::system());

// Installs the program's own translation for the locale (built in, from app/*.ts); nothing for
// a language it has none for, whose texts stay English.
void translateProgram(const QLocale& locale = QLocale::system());

} // namespace mirelune::app
