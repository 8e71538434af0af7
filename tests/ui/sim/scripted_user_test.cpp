// Who sits at the simulated desktop: the loops ask the user that sits there
// now, and none once it has gone.
#include <gtest/gtest.h>

#include <memory>

#include "ui/sim/scripted_user.h"
#include "ui/sim/sim_window_system.h"

namespace {

using namespace ui::sim;

TEST(ScriptedUser, ALoopAsksNobodyOnceTheUserHasGone) {
    SimWindowSystem sim;
    { ScriptedUser gone(sim, {wait(5)}); }
    sim.run_loop();
    EXPECT_TRUE(sim.user_ran_out());
    EXPECT_EQ(sim.now_ms(), 0);  // the step of the user who went was never taken
}

TEST(ScriptedUser, AUserWhoGoesLeavesTheOneWhoSatDownSinceInPlace) {
    SimWindowSystem sim;
    auto first = std::make_unique<ScriptedUser>(sim, Script{wait(5)});
    ScriptedUser second(sim, {wait(7), run([&] { sim.post_quit(); })});
    first.reset();
    sim.run_loop();
    EXPECT_FALSE(sim.user_ran_out());
    EXPECT_EQ(sim.now_ms(), 7);
    EXPECT_EQ(second.steps_left(), 0);
}

}  // namespace
