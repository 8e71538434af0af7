/*
 * Keeps at most one window system timer running to match the component's interval, enabled flag
 * and handler. The setters store their value and call update(), which drops the old timer, starts
 * a new one if all three allow it and registers its id with the host; tick() fires the handler.
 */
#include "ui/timer.h"

#include "rtl/sysutils.h"
#include "ui/host.h"

namespace ui {

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

// With enabled_ cleared first, update() only stops and unregisters the timer, and returns before
// it could start another or throw.
TTimer::~TTimer() {
    enabled_ = false;
    update();
}

void TTimer::SetInterval(int interval) {
    if (interval_ == interval) return;
    interval_ = interval;
    update();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    update();
}

// Has no check for an unchanged value, so even the same handler restarts a running timer; an empty
// one stops it.
void TTimer::SetOnTimer(TNotifyEvent handler, const std::string& handler_name) {
    on_timer_ = std::move(handler);
    handler_name_ = handler_name;
    update();
}

void TTimer::update() {
    WindowSystem& ws = host().window_system();
    if (timer_ != 0) {
        ws.stop_timer(timer_);
        host().unregister_timer(timer_);
        timer_ = 0;
    }
    // Enabled with an interval of 0, say, leaves timer_ at 0 and nothing running.
    if (!enabled_ || interval_ <= 0 || !on_timer_) return;
    timer_ = ws.start_timer(interval_);
    if (timer_ == 0) throw rtl::EOutOfResources("Not enough timers available");
    host().register_timer(timer_, *this);
}

void TTimer::tick() { host().fire(*this, "OnTimer", handler_name_, on_timer_, this); }

bool TTimer::set_property(const std::string& name, const PropertyValue& value) {
    if (name == "Interval") SetInterval(value.as_number());
    else if (name == "Enabled") SetEnabled(value.as_boolean());
    // Where the designer showed the timer; nothing at run time.
    else if (name == "DesignLeft" || name == "DesignTop") value.as_number();
    else return TComponent::set_property(name, value);
    return true;
}

bool TTimer::set_event(const std::string& name, TNotifyEvent handler, const std::string& handler_name) {
    if (name != "OnTimer") return false;
    SetOnTimer(std::move(handler), handler_name);
    return true;
}

}  // namespace ui
