// The desktop's own dialog for picking a folder, on its own: it runs before
// any window of the program exists, and leaves nothing of Qt behind.
#pragma once

#include <optional>
#include <string>

namespace ui::qt {

// Asks for a folder, starting in the home folder; the folder chosen, or
// nothing when the dialog was cancelled. program_name becomes Qt's
// application name, as it does for the program's own windows. A failed
// start of Qt (no display) ends the process with exit code 1 and Qt's
// reason, as the program's own start does.
std::optional<std::string> choose_folder(const std::string& program_name, const std::string& title);

}  // namespace ui::qt
