#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>

namespace mirelune::app {

namespace {

void print(std::FILE* stream, const QString& text) { std::fputs(qPrintable(text), stream); }

// Qt's own options, which QApplication takes out of the arguments: those followed by a value.
// A session manager restarts the program with -session, and users pass -display or -platform.
const char* const kToolkitOptionsWithValue[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "qwindowicon",
    "qwindowtitle",
    "display",
    "geometry",
    "title",
    "name",
    "style",
    "stylesheet",
    "session",
    "visual",
};
const char* const kToolkitFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

QString helpText(const QString& program)
{
    return QStringLiteral("Usage: %1 [--help | --version | --search=WORDS]\n"
                          "Opens a window for picking a text emoticon (kaomoji) and copying it\n"
                          "to the clipboard. See man mirelune.\n"
                          "\n"
                          "  -h, --help        show this help and end\n"
                          "  -v, --version     show the version and end\n"
                          "  --search=WORDS    open the window's search with the words\n")
        .arg(program);
}

} // namespace

std::optional<int> answerCommandLine(const QStringList& arguments, QString* searchWords)
{
    QCommandLineParser parser;
    // Qt's options are written with one dash; so -help is --help, not -h -e -l -p.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption search(QStringLiteral("search"), QString(), QStringLiteral("words"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(search);
    // Accepted so that parsing does not fail on them, but not ours to list.
    const auto addHidden = [&parser](const char* name, const QString& value) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), value);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    };
    for (const char* name : kToolkitOptionsWithValue)
        addHidden(name, QStringLiteral("value"));
    for (const char* name : kToolkitFlags)
        addHidden(name, QString());
    const QString program =
        arguments.isEmpty() ? QStringLiteral("mirelune") : QFileInfo(arguments.first()).fileName();
    if (!parser.parse(arguments)) {
        print(stderr,
              QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(program, parser.errorText()));
        return 2;
    }
    // The program opens no file given to it: an argument is a mistake, not something to ignore.
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QStringLiteral("%1: Unexpected argument '%2'.\nTry '%1 --help'.\n")
                          .arg(program, parser.positionalArguments().first()));
        return 2;
    }
    if (parser.isSet(help)) {
        print(stdout, helpText(program));
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("Mirelune " MIRELUNE_VERSION "\n"));
        return 0;
    }
    if (searchWords)
        *searchWords = parser.value(search);
    return std::nullopt;
}

QStringList commandLineArguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace mirelune::app
