#include "support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct Case {
    QString lang; // the locale the program runs in, none when empty
    QStringList arguments;
    int status;
    QString out; // what the standard output starts with
    QString err; // what the standard error holds
};

// Every path under the folder, the folder's own included.
QStringList everything(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    return paths;
}

} // namespace

// The program answers these on the terminal with no display, no session bus and no user
// folder, from a copy in a folder of its own, and leaves every folder as it was. Under a
// Japanese locale it answers in Japanese, Qt's parser too (qt6-translations-l10n); under any
// other, in English.
TEST(CommandLine, HelpVersionAndUnknownOptionsAnswerWithoutADisplayOrAFile)
{
    const QString ja = "ja_JP.UTF-8";
    std::vector<Case> cases{
        {"",
         {"--help"},
         0,
         "Usage: mirelune [--help | --version | --search=WORDS]\nOpens a window",
         ""},
        {"", {"-h"}, 0, "Usage: mirelune", ""},
        {"", {"--version"}, 0, "Mirelune " MIRELUNE_VERSION "\n", ""},
        {"", {"-platform", "xcb", "--version"}, 0, "Mirelune ", ""}, // Qt's options are let be
        {"", {"--bogus"}, 2, "", "mirelune: Unknown option 'bogus'.\nTry 'mirelune --help'.\n"},
        {"", {"--help", "-x"}, 2, "", "Unknown option 'x'."},
        {"", {"--version=1"}, 2, "", "--version"},
        {"", {"--search"}, 2, "", "Missing value after '--search'."},
        {"", {"--search=ねこ", "--help"}, 0, "Usage: mirelune", ""},
        {"", {"kaomoji.txt"}, 2, "", "mirelune: Unexpected argument 'kaomoji.txt'."},
        {"", {"-platform", "xcb", "--", "-x"}, 2, "", "Unexpected argument '-x'."},
        {"en_GB.UTF-8", {"--help"}, 0, "Usage: mirelune", ""},
        {"cy_GB.UTF-8", {"--na"}, 2, "", "mirelune: Unknown option 'na'."},
        {ja,
         {"--help"},
         0,
         "使い方: mirelune [--help | --version | --search=言葉]\n顔文字を選んで",
         ""},
        {ja, {"-h"}, 0, "使い方: mirelune", ""},
        {ja, {"--version"}, 0, "Mirelune " MIRELUNE_VERSION "\n", ""},
        {ja,
         {"--bogus"},
         2,
         "",
         "mirelune: 'bogus' は未知のオプションです。\n'mirelune --help' で使い方を表示します。\n"},
        {ja, {"--version=1"}, 2, "", "mirelune: '--version' の後が予期せぬ値です。"},
        {ja, {"-platform"}, 2, "", "mirelune: '-platform' の後の値が欠けています。"},
        {ja, {"kaomoji.txt"}, 2, "", "mirelune: 'kaomoji.txt' という引数は受け付けません。"},
        {"ja_JP", {"--help"}, 0, "使い方: mirelune", ""}, // the language, whatever the encoding
        {"", {"--session", "X", "--version"}, 0, "Mirelune ", ""}, // Qt takes two dashes too
    };
    // Qt's options that take the next argument as their value, as its manual lists them
    // (QGuiApplication, QApplication, the xcb platform's): a session manager restarts the program
    // with -session, whose value is no stray argument.
    for (const char* option :
         {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
          "-qwindowicon", "-qwindowtitle", "-session", "-display", "-geometry", "-style",
          "-stylesheet", "-name", "-title", "-visual"})
        cases.push_back({"", {QString::fromLatin1(option), "X", "--version"}, 0, "Mirelune ", ""});
    TempFolder root;
    for (const char* folder : {"app", "cwd", "home", "runtime"})
        ASSERT_TRUE(QDir(root.path()).mkdir(QString::fromLatin1(folder)));
    const QString program = root.file("app/mirelune");
    ASSERT_TRUE(QFile::copy(QStringLiteral(MIRELUNE_EXE), program));
    const QStringList before = everything(root.path());

    for (const Case& c : cases) {
        const std::string name = (c.lang + ' ' + c.arguments.join(' ')).toStdString();
        QProcess process;
        QProcessEnvironment env; // nothing inherited: no DISPLAY, no WAYLAND_DISPLAY
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("HOME", root.file("home"));
        env.insert("XDG_RUNTIME_DIR", root.file("runtime"));
        if (!c.lang.isEmpty())
            env.insert("LANG", c.lang);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(root.file("cwd"));
        process.start(program, c.arguments);
        ASSERT_TRUE(process.waitForFinished(10000)) << name;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(process.exitCode(), c.status) << name;
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(c.out.isEmpty() ? out.isEmpty() : out.startsWith(c.out))
            << name << ": " << out.toStdString();
        EXPECT_TRUE(c.err.isEmpty() ? err.isEmpty() : err.contains(c.err))
            << name << ": " << err.toStdString();
        EXPECT_EQ(everything(root.path()), before) << name;
    }
}
