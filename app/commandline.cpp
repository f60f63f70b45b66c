#include "commandline.h"

#include "app/translations.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace mirelune::app {

namespace {

// The context of the answers' texts in the translations.
struct CommandLine {
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
};

// What the program answers: its status and what goes to each stream.
struct Answer {
    int status;
    QString out;
    QString err;
};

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
    return CommandLine::tr("Usage: %1 [--help | --version | --search=WORDS]\n"
                           "Opens a window for picking a text emoticon (kaomoji) and copying it\n"
                           "to the clipboard. See man mirelune.\n"
                           "\n"
                           "  -h, --help        show this help and end\n"
                           "  -v, --version     show the version and end\n"
                           "  --search=WORDS    open the window's search with the words\n")
        .arg(program);
}

QString tryHelp(const QString& program)
{
    return CommandLine::tr("Try '%1 --help'.").arg(program) + u'\n';
}

// searchWords, when given, gets the words of --search when the window is to open.
std::optional<Answer> answerTo(const QStringList& arguments, QString* searchWords)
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
    // Qt's parser words its own complaints, in the user's language where Qt has it.
    if (!parser.parse(arguments))
        return Answer{
            2, {}, program + QStringLiteral(": ") + parser.errorText() + u'\n' + tryHelp(program)};
    // The program opens no file given to it: an argument is a mistake, not something to ignore.
    if (!parser.positionalArguments().isEmpty()) {
        const QString unexpected =
            CommandLine::tr("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return Answer{
            2, {}, program + QStringLiteral(": ") + unexpected + u'\n' + tryHelp(program)};
    }
    if (parser.isSet(help))
        return Answer{0, helpText(program), {}};
    if (parser.isSet(version))
        return Answer{0, QStringLiteral("Mirelune " MIRELUNE_VERSION "\n"), {}};
    if (searchWords)
        *searchWords = parser.value(search);
    return std::nullopt;
}

} // namespace

std::optional<int> answerCommandLine(const QStringList& arguments, QString* searchWords)
{
    std::optional<Answer> answer = answerTo(arguments, searchWords);
    if (!answer)
        return std::nullopt;
    // Translations are looked up through an application, which a start that opens the window
    // makes later, with its display; an answer makes one of its own, and asks again.
    std::optional<QCoreApplication> texts;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "mirelune";
        static char* argv[] = {name, nullptr};
        texts.emplace(argc, argv);
        translateToolkit();
        translateProgram();
        answer = answerTo(arguments, nullptr);
    }
    print(stdout, answer->out);
    print(stderr, answer->err);
    return answer->status;
}

QStringList commandLineArguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace mirelune::app
