// Attention through xdg-activation-v1 (the protocol's code is generated at
// build time by wayland-scanner from Debian's wayland-protocols).
//
// The window asks for itself: a token requested for its own surface, with no
// serial of an input event (none led to it: a line came from the peer), then
// activate with that token on the same surface. What a compositor makes of it
// is its own decision, and on those measured it marks the window and leaves
// the focus where it is:
//   - mutter: a token without a seat can never activate, so the window
//     "demands attention" (GNOME Shell's notification "… is ready"); mutter
//     marks only a window that others cover or that is minimized.
//   - KWin: a token asked for while another window is active is not granted,
//     and activate with it "demands attention" (the task bar entry). With no
//     window active at all KWin activates the window: no one types anywhere
//     then, so nothing is taken from anybody.
//   - sway: the view becomes urgent (its default focus_on_window_activation).
//   - weston offers no xdg_activation_v1: nothing is marked.
// The request is made only while no window of the program is active (the
// component layer's rule), and the token's answer is checked against that
// once more: a window that became active in the meantime is not asked for.
//
// Qt dispatches the events of its connection's default queue on the GUI
// thread; this file's objects live on that queue, so their events arrive on
// the GUI thread as Qt's own do, in Qt's event loop, and nothing here waits
// for the compositor.
#include "ui/qt/wayland_attention.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <cstring>
#include <vector>

#include "xdg-activation-v1-client-protocol.h"

namespace ui::qt {

namespace {

bool on_wayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

wl_surface* surface_of(QWidget* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (window == nullptr || native == nullptr || window->windowHandle() == nullptr) return nullptr;
    return static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window->windowHandle()));
}

}  // namespace

struct WaylandAttention::Connection {
    // One token on its way for one window.
    struct Request {
        Connection* connection;
        xdg_activation_token_v1* token;
        QPointer<QWidget> window;
    };

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_callback* globals_sync = nullptr;  // answered once the first globals are all told
    xdg_activation_v1* activation = nullptr;
    bool globals_known = false;
    QPointer<QWidget> waiting;  // asked for before the globals were known
    std::vector<Request*> requests;

    explicit Connection(wl_display* d) : display(d) {
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registry_listener, this);
        globals_sync = wl_display_sync(display);
        wl_callback_add_listener(globals_sync, &sync_listener, this);
        wl_display_flush(display);
    }

    ~Connection() {
        for (Request* request : requests) {
            xdg_activation_token_v1_destroy(request->token);
            delete request;
        }
        if (globals_sync != nullptr) wl_callback_destroy(globals_sync);
        if (activation != nullptr) xdg_activation_v1_destroy(activation);
        wl_registry_destroy(registry);
        wl_display_flush(display);
    }

    void ask(QWidget* window) {
        if (!globals_known) {
            waiting = window;
            return;
        }
        if (activation == nullptr) return;  // the compositor offers no way
        for (Request* request : requests)
            if (request->window == window) return;  // a token on its way already
        wl_surface* surface = surface_of(window);
        if (surface == nullptr) return;
        auto* request = new Request{this, xdg_activation_v1_get_activation_token(activation), window};
        xdg_activation_token_v1_add_listener(request->token, &token_listener, request);
        // No app id: a compositor takes a token with one for a program being
        // started and shows its start-up feedback.
        xdg_activation_token_v1_set_surface(request->token, surface);
        xdg_activation_token_v1_commit(request->token);
        requests.push_back(request);
        wl_display_flush(display);
    }

    void token_done(Request* request, const char* token) {
        std::erase(requests, request);
        QWidget* window = request->window.data();
        // Still shown, and the program still in the background.
        wl_surface* surface = window != nullptr && window->isVisible() && QApplication::activeWindow() == nullptr
                                  ? surface_of(window)
                                  : nullptr;
        if (surface != nullptr) xdg_activation_v1_activate(activation, token, surface);
        xdg_activation_token_v1_destroy(request->token);
        delete request;
        wl_display_flush(display);
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto* self = static_cast<Connection*>(data);
        if (self->activation == nullptr && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
            self->activation = static_cast<xdg_activation_v1*>(
                wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
    static void global_remove(void*, wl_registry*, uint32_t) {}
    static void globals_done(void* data, wl_callback* callback, uint32_t) {
        auto* self = static_cast<Connection*>(data);
        wl_callback_destroy(callback);
        self->globals_sync = nullptr;
        self->globals_known = true;
        if (QWidget* window = self->waiting.data()) {
            self->waiting = nullptr;
            if (QApplication::activeWindow() == nullptr) self->ask(window);
        }
    }
    static void done(void* data, xdg_activation_token_v1*, const char* token) {
        auto* request = static_cast<Request*>(data);
        request->connection->token_done(request, token);
    }

    static constexpr wl_registry_listener registry_listener{global, global_remove};
    static constexpr wl_callback_listener sync_listener{globals_done};
    static constexpr xdg_activation_token_v1_listener token_listener{done};
};

WaylandAttention::WaylandAttention() = default;
WaylandAttention::~WaylandAttention() = default;

bool WaylandAttention::ask(QWidget* window) {
    if (!on_wayland()) return false;
    if (!connection_) {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        auto* display = native != nullptr
                            ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
                            : nullptr;
        if (display == nullptr) return true;
        connection_ = std::make_unique<Connection>(display);
    }
    connection_->ask(window);
    return true;
}

}  // namespace ui::qt
