// The window's size as a Wayland compositor knows it. Qt 6.4 tells the
// compositor a new window geometry only while the window counts as exposed,
// and a window whose last frame the compositor has not answered within Qt's
// frame time-out (100 ms: a loaded machine) does not count so: a size taken
// then (a maximized state's, or the window's own again) stays untold, and
// the compositor goes on seeing the size before, its maximized state
// unmatched. The geometry is told again as the window is exposed anew.
#pragma once

class QWidget;

namespace ui::qt {

// Where the program runs on Qt's Wayland platform: from now on the shown
// window's geometry is told to the compositor again at each expose. Nothing
// elsewhere, and nothing more when called again.
void tell_geometry_at_each_expose(QWidget* window);

}  // namespace ui::qt
