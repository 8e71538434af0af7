// What the backend's widgets tell the window system that made them: each
// reports what Qt did to it, and the window system passes it on to the
// component layer's listener, or not.
#pragma once

#include "ui/window_system.h"

namespace ui::qt {

class WidgetReports {
public:
    virtual void form_activation(WindowId form, bool active) = 0;
    virtual void focus_entered(WindowId window) = 0;
    virtual void clicked(WindowId window) = 0;
    virtual void enter_pressed(WindowId window) = 0;
    virtual void close_requested(WindowId form) = 0;
    virtual void form_minimized(WindowId form, bool minimized) = 0;

protected:
    ~WidgetReports() = default;
};

}  // namespace ui::qt
