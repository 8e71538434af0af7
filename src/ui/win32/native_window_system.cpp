// This executable's window system: Win32.
#include "ui/win32/win32_window_system.h"

namespace ui {

WindowSystem& native_window_system() {
    static win32::Win32WindowSystem window_system;
    return window_system;
}

}  // namespace ui
