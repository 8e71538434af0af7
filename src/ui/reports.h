// The texts of failure reports and the application title.
#pragma once

#include <exception>
#include <string>

namespace ui {

// The executable's file name without its directory and without everything
// from its first "." on, every character after the first in lower case.
std::string application_title(const std::string& executable_path);

// A failure report's text: the message, with "." appended when the message is
// not empty and its last character's code is above that of ".".
std::string report_text(const std::string& message);

// The last-resort report's text for a failure that escaped the start-up.
std::string last_resort_text(const std::exception& failure);

extern const char* const last_resort_title;

}  // namespace ui
