// A scripted user at the simulated desktop: takes the steps of a Script, one
// each time an event loop of the window system waits for input, through the
// window system's input entry points, as the Qt tests' player takes them on
// real widgets.
#pragma once

#include <deque>

#include "ui/sim/script.h"
#include "ui/sim/sim_window_system.h"

namespace ui::sim {

class ScriptedUser final : public User {
public:
    // Sits down at the desktop, with the steps to take; gets up when it goes.
    explicit ScriptedUser(SimWindowSystem& desktop, Script steps = {});
    ~ScriptedUser();
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    // More steps, after those still to take.
    void script(Script steps);
    int steps_left() const { return static_cast<int>(steps_.size()); }

    bool act() override;

private:
    void perform(const Step& step);

    SimWindowSystem& desktop_;
    std::deque<Step> steps_;
};

}  // namespace ui::sim
