// Built where libwayland-client, wayland-scanner or wayland-protocols is
// missing: the window asks the way of its window system alone, and on Wayland
// nothing is marked.
#include "ui/qt/wayland_attention.h"

namespace ui::qt {

struct WaylandAttention::Connection {};

WaylandAttention::WaylandAttention() = default;
WaylandAttention::~WaylandAttention() = default;

bool WaylandAttention::ask(QWidget*) { return false; }

}  // namespace ui::qt
