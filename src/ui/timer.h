// The poll timer: a component with no visible part that ticks on the GUI thread.
#pragma once

#include <string>

#include "ui/classes.h"
#include "ui/window_system.h"

namespace ui {

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    int Interval() const { return interval_; }
    void SetInterval(int interval);
    void SetEnabled(bool enabled);
    // Binding a handler starts the timer when it is enabled; a refused timer
    // raises EOutOfResources.
    void SetOnTimer(TNotifyEvent handler, const std::string& handler_name = {});

    bool set_property(const std::string& name, const PropertyValue& value) override;
    bool set_event(const std::string& name, TNotifyEvent handler, const std::string& handler_name) override;

    // A tick of the window system's timer: fires OnTimer.
    void tick();

private:
    void update();

    int interval_ = 1000;
    bool enabled_ = true;
    TNotifyEvent on_timer_;
    std::string handler_name_;
    TimerId timer_ = 0;
};

}  // namespace ui
