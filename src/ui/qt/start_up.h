// Making the QApplication: the one place where Qt can refuse to start.
#pragma once

#include <memory>

class QApplication;

namespace ui::qt {

// Qt ends a program it cannot start (no display, no platform) with qFatal(),
// which aborts. While the QApplication is being made, a fatal message ends
// the program the way a failed start does: its text on stderr, exit code 1.
// argc and argv must outlive the application.
std::unique_ptr<QApplication> make_application(int& argc, char** argv);

}  // namespace ui::qt
