/*
 * Strips the maximised and full-screen flags from a window as soon as its state changes, through
 * an event filter the window owns.
 */
#include "fixedframe.h"

#include <QEvent>
#include <QWidget>

namespace mirelune::ui {

namespace {

class FixedFrame : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = static_cast<QWidget*>(watched);
        constexpr Qt::WindowStates kLarger = Qt::WindowMaximized | Qt::WindowFullScreen;
        // Clearing them raises a second state change, which finds neither set and stops; a
        // minimised flag stays.
        if (event->type() == QEvent::WindowStateChange && (window->windowState() & kLarger))
            window->setWindowState(window->windowState() & ~kLarger);
        // The window still handles the event itself.
        return false;
    }
};

} // namespace

void keepFixedFrame(QWidget& window) { window.installEventFilter(new FixedFrame(&window)); }

} // namespace mirelune::ui
