#include "startfailure.h"

#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <cstdio>
#include <pwd.h>

namespace mirelune::ui {

namespace {

QString userName(unsigned uid)
{
    const passwd* user = getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("uid %1").arg(uid);
}

// The prompt for a file or folder the program will not use: which one, whose it is or who may
// change it, and what the user can do.
QString distrustPrompt(const Failure::Distrusted& distrusted)
{
    QString why;
    switch (distrusted.why) {
    case Distrust::OthersFile:
        why =
            QStringLiteral("これは別のユーザー（%1）のものです。").arg(userName(distrusted.owner));
        break;
    case Distrust::OpenToOthers:
        why = QStringLiteral("これはほかのユーザーも書き込めるようになっています"
                             "（chmod go-w で閉じられます）。");
        break;
    case Distrust::OthersLink:
        why = QStringLiteral("これはほかのユーザーが置いたかもしれないシンボリックリンクです。");
        break;
    case Distrust::NotPlain:
        why = QStringLiteral("これは通常のファイルかフォルダーのはずですが、そうではありません。");
        break;
    }
    return QStringLiteral("起動できませんでした。\r\n") + distrusted.path + QStringLiteral("\r\n") +
           why +
           QStringLiteral("\r\nほかのユーザーが手を加えられるものは使いません。"
                          "取り除くか、自分だけが書き込めるフォルダーで起動してください。");
}

} // namespace

void tellFailedStart(const Failure& failure)
{
    std::fprintf(stderr, "mirelune: cannot start: %s\n", qPrintable(failure.reason()));
}

void failedStartBox(const Failure& failure)
{
    if (failure.distrusted())
        msgBox(distrustPrompt(*failure.distrusted()), kCritical, kAppTitle);
    else
        errorBox();
}

} // namespace mirelune::ui
