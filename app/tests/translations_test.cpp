/*
 * Builds a text field's context menu before and after a toolkit translation is installed and
 * compares the item texts. Each check makes a new menu, because the words are looked up when a
 * menu is created. Installed translators stay children of the application object, so the Japanese
 * one is found there and removed before Welsh is tried.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>

namespace {

QStringList contextMenuItems()
{
    QLineEdit field;
    field.setText("x");
    // The caller owns this menu; declared after the field, it is destroyed first.
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

} // namespace

TEST(ToolkitTranslations, ATextFieldsMenuSpeaksTheUsersLanguage)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + "/qtbase_ja.qm"))
        GTEST_SKIP() << "no Japanese translation of Qt: install qt6-translations-l10n";
    EXPECT_TRUE(contextMenuItems().first().startsWith("&Undo"));
    mirelune::app::translateToolkit(QLocale(QLocale::Japanese, QLocale::Japan));
    const QStringList japanese = contextMenuItems();
    // Ends the test on a short list, before japanese[0] is read.
    ASSERT_GE(japanese.size(), 6);
    EXPECT_TRUE(japanese[0].startsWith("元に戻す")) << japanese[0].toStdString();
    EXPECT_TRUE(japanese.join(' ').contains("貼り付け")) << japanese.join(' ').toStdString();
    // A locale the system has no translation for keeps Qt's own words.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(translator);
    mirelune::app::translateToolkit(QLocale(QLocale::Welsh, QLocale::UnitedKingdom));
    EXPECT_TRUE(contextMenuItems().first().startsWith("&Undo"));
}
