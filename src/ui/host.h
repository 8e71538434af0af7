// What a component needs of the program it belongs to: the window system, the
// window that owns the forms, the guarded run of its handlers and the routing
// of its timer's ticks. The application object is the one host; it hands
// itself to each form it makes, and a form's components take it from the form.
#pragma once

#include <string>

#include "ui/classes.h"
#include "ui/window_system.h"

namespace ui {

class TForm;
class TTimer;

class ComponentHost {
public:
    virtual WindowSystem& window_system() const = 0;
    // The hidden window that owns every form.
    virtual WindowId owner_window() const = 0;

    // Runs the handler bound to a component's event, if any. A failure that
    // escapes it is caught here, and only here, and reported; the program goes
    // on with its next event. handler_name is "" for a handler bound by code.
    virtual void fire(const TComponent& component, const char* event, const std::string& handler_name,
                      const TNotifyEvent& handler, TObject* sender) noexcept = 0;

    // Ticks of the window system's timer go to the TTimer registered for it.
    virtual void register_timer(TimerId id, TTimer& timer) = 0;
    virtual void unregister_timer(TimerId id) = 0;

    // Closing the main form ends the program.
    virtual bool is_main_form(const TForm& form) const = 0;
    virtual void end_program() = 0;

protected:
    ~ComponentHost() = default;
};

}  // namespace ui
