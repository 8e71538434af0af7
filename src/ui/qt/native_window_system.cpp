// The Linux desktop program's window system.
#include "ui/qt/qt_window_system.h"

namespace ui {

// Lives as long as the process and is never destroyed: a QApplication torn
// down by a static destructor outlives the globals of Qt's own that it needs,
// and crashes on the way out. Everything the program made is gone by then.
WindowSystem& native_window_system() {
    static auto* window_system = new qt::QtWindowSystem;
    return *window_system;
}

}  // namespace ui
