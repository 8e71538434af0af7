// Someone who watches the component layer run the program's handlers: the
// simulated window system, which writes each into its trace, or a test's
// recorder. The program itself has none.
#pragma once

#include <string>

namespace ui {

class EventObserver {
public:
    // The handler bound to the component's event is about to run; active:
    // whether its form is the active window then. handler is "" for a handler
    // bound by code rather than by the window description.
    virtual void event_fired(const std::string& component, const std::string& event, const std::string& handler,
                             bool active) = 0;

protected:
    ~EventObserver() = default;
};

}  // namespace ui
