// Built without Qt's private GUI headers: the compositor hears of the
// window's geometry only as Qt tells it.
#include "ui/qt/wayland_geometry.h"

namespace ui::qt {

void tell_geometry_at_each_expose(QWidget*) {}

}  // namespace ui::qt
