// The user's attention on Wayland: Qt 6.4 asks a Wayland compositor for none
// (QApplication::alert() does nothing there), so the backend asks itself
// through the compositor's xdg-activation-v1, where it offers that.
#pragma once

#include <memory>

class QWidget;

namespace ui::qt {

class WaylandAttention {
public:
    WaylandAttention();
    ~WaylandAttention();
    WaylandAttention(const WaylandAttention&) = delete;
    WaylandAttention& operator=(const WaylandAttention&) = delete;

    // Where the program runs on Qt's Wayland platform: asks the compositor to
    // mark the window and returns true, also where the compositor offers no
    // way to (then nothing is marked). False elsewhere, where the caller asks
    // the way of its window system.
    bool ask(QWidget* window);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace ui::qt
