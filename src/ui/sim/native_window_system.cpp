// The executable that links the simulated window system gets one of its own.
#include "ui/sim/sim_window_system.h"

namespace ui {

WindowSystem& native_window_system() {
    static sim::SimWindowSystem window_system;
    return window_system;
}

}  // namespace ui
