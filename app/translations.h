#pragma once

// Qt's own texts (a text field's context menu, the buttons of a box) in the user's language.

#include <QLocale>

namespace mirelune::app {

// Installs Qt's translation for the locale from the folder the system keeps it in; nothing
// when the system has none (qt6-translations-l10n brings them). After the application exists.
void translateToolkit(const QLocale& locale = QLocale::system());

} // namespace mirelune::app
