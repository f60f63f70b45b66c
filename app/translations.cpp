/*
 * Gives installTranslation a name and where to look: the system's folder for Qt's texts, the
 * built-in resources for the program's own.
 */
#include "translations.h"

#include "data/translation.h"

#include <QLibraryInfo>

namespace mirelune::app {

void translateToolkit(const QLocale& locale)
{
    installTranslation(locale, QStringLiteral("qtbase"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

void translateProgram(const QLocale& locale)
{
    installTranslation(locale, QStringLiteral("mirelune"), QStringLiteral(":/i18n"));
}

} // namespace mirelune::app
