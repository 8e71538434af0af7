// What a component needs of the program it belongs to: the window system, the
// window that owns the forms, the guarded run of its handlers and the routing
// of its timer's ticks. The application object is the one host; it hands
// itself to each form it makes, and a form's components take it from the form.
#pragma once

#include <functional>
#include <memory>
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

    // While file work is in flight (or events wait behind it), keeps then
    // for when it has ended, behind those events, and says so; otherwise
    // false, and then is the caller's to do now.
    virtual bool after_file_work(std::function<void()> then) = 0;
    // Hands the file work of the handler running now to the chat's worker:
    // work runs there, and done back on the GUI thread once it has ended,
    // guarded and reported as the handler itself is; a failure that work
    // raises is raised again there in done's place.
    virtual void work_elsewhere(std::function<void()> work, std::function<void()> done) = 0;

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
