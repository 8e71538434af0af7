/*
 * Keeps a queue of steps and turns each into one call on the simulated desktop. The desktop's
 * loops call act(), which takes the front step and performs it; false tells the loop that no step
 * is left.
 */
#include "ui/sim/scripted_user.h"

namespace ui::sim {

ScriptedUser::ScriptedUser(SimWindowSystem& desktop, Script steps) : desktop_(desktop) {
    script(std::move(steps));
    desktop_.set_user(this);
}

ScriptedUser::~ScriptedUser() {
    // Another user may have taken the seat since, and that one must stay registered.
    if (desktop_.user() == this) desktop_.set_user(nullptr);
}

void ScriptedUser::script(Script steps) {
    for (Step& step : steps) steps_.push_back(std::move(step));
}

bool ScriptedUser::act() {
    if (steps_.empty()) return false;
    // The step leaves the queue before it is performed: one that opens a message box starts a
    // nested loop, which calls act() again and must find the following step in front.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    perform(step);
    return true;
}

void ScriptedUser::perform(const Step& step) {
    using Action = Step::Action;
    switch (step.action) {
    case Action::wait: desktop_.let_time_pass(step.ms); break;
    case Action::type: desktop_.type(step.text); break;
    case Action::select: desktop_.select(step.x, step.y); break;
    case Action::click: {
        // The middle of the control, where the user sees it.
        Rect bounds = desktop_.bounds_of(step.text);
        desktop_.click_at(bounds.left + bounds.width / 2, bounds.top + bounds.height / 2);
        break;
    }
    case Action::click_at: desktop_.click_at(step.x, step.y); break;
    case Action::press_tab: desktop_.press_tab(); break;
    case Action::press_enter: desktop_.press_enter(); break;
    case Action::press_space: desktop_.press_space(); break;
    case Action::turn_away: desktop_.turn_away(); break;
    case Action::turn_back: desktop_.turn_back(); break;
    case Action::minimize: desktop_.press_minimize_box(); break;
    case Action::restore: desktop_.restore_from_taskbar(); break;
    case Action::drag_frame: desktop_.drag_frame({step.x, step.y}); break;
    case Action::close: desktop_.press_close_box(); break;
    case Action::log_off: desktop_.log_off(); break;
    case Action::answer_report: desktop_.answer_box(); break;
    case Action::run:
        // Calling an empty std::function would throw, so a step without work does nothing.
        if (step.work) step.work();
        break;
    }
}

}  // namespace ui::sim
