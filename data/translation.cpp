#include "translation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace mirelune {

void installTranslation(const QLocale& locale, const QString& name, const QString& folder)
{
    // Loading maps the file; the strings are looked up only when a text is needed.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, name, QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

QString systemMessage(const QString& message)
{
    // Qt's own words for errno values are in its QIODevice context.
    return QCoreApplication::translate("QIODevice", message.toUtf8().constData());
}

} // namespace mirelune
