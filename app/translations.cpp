#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace mirelune::app {

namespace {

void install(const QLocale& locale, const QString& name, const QString& folder)
{
    // Loading maps the file; the strings are looked up only when a menu or box is made.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, name, QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void translateToolkit(const QLocale& locale)
{
    install(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

void translateProgram(const QLocale& locale)
{
    install(locale, QStringLiteral("mirelune"), QStringLiteral(":/i18n"));
}

} // namespace mirelune::app
