/*
 * Puts an event filter on a window's QWindow that, at each expose, hands the platform window its
 * own geometry once more.
 */
#include "ui/qt/wayland_geometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>

namespace ui::qt {

namespace {

class TellAtExpose final : public QObject {
public:
    explicit TellAtExpose(QWindow* window) : QObject(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Expose) {
            auto* window = static_cast<QWindow*>(watched);
            // The same geometry again: no resize, only the compositor told.
            if (QPlatformWindow* platform = window->handle(); platform != nullptr && window->isExposed())
                platform->setGeometry(platform->geometry());
        }
        // The expose goes on to Qt, which still has to paint the window from it.
        return false;
    }
};

}  // namespace

void tell_geometry_at_each_expose(QWidget* window) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
    // Null until the native window has been made, so a call before then installs nothing.
    QWindow* handle = window->windowHandle();
    if (handle == nullptr || handle->findChild<TellAtExpose*>(QString(), Qt::FindDirectChildrenOnly) != nullptr)
        return;
    // Owned by the QWindow as its child; a QWindow made anew needs another call.
    handle->installEventFilter(new TellAtExpose(handle));
}

}  // namespace ui::qt
