// The desktop's own dialog for picking a folder, on its own: it runs before
// any window of the program exists, and leaves nothing of the window system
// behind. The desktop backend that has one implements it (Qt:
// ui/qt/folder_dialog.cpp); only the Linux launcher asks for it.
#pragma once

#include <optional>
#include <string>

namespace ui {

// Asks for a folder, starting in the home folder; the folder chosen, or
// nothing when the dialog was cancelled. program_name becomes the window
// system's application name, as it does for the program's own windows. A
// failed start of the window system (no display) ends the process with exit
// code 1 and its reason, as the program's own start does.
std::optional<std::string> choose_folder(const std::string& program_name, const std::string& title);

}  // namespace ui
