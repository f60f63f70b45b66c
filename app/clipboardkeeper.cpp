#include "clipboardkeeper.h"

#include "app/detached.h"
#include "app/process.h"
#include "ui/toolkit.h"

#include <QClipboard>
#include <QGuiApplication>

namespace mirelune::app {

namespace {

// Starts a keeper with the text; true once it holds the clipboard.
bool handToKeeper(const QString& text, bool atEnd)
{
    const char* display = ui::onWayland()                                           ? "wayland"
                          : QGuiApplication::platformName() == QLatin1String("xcb") ? "x11"
                                                                                    : nullptr;
    if (!display)
        return false;
    // Without asking the display, which the text would on X11.
    const auto owned = [] { return QGuiApplication::clipboard()->ownsClipboard(); };
    return keepText(appPath() + QStringLiteral("/mirelune-keeper"), display, text,
                    atEnd ? std::function<bool()>(owned) : nullptr);
}

} // namespace

bool handClipboardToKeeper()
{
    const std::optional<QString> text = ui::clipboardOwnText();
    return text && handToKeeper(*text, true);
}

void keepCopiesMadeWithoutKeyboard()
{
    ui::setCopyWithoutKeyboardHandler([](const QString& text) { handToKeeper(text, false); });
}

} // namespace mirelune::app
