// The texts of failure reports.
#pragma once

#include <exception>
#include <string>

namespace ui {

// What a person reads of a failure: an Exception's message; "Out of memory"
// for an allocation the system refused; for any other failure, whose what()
// may be no more than a C++ type name, internal_error_message.
std::string failure_message(const std::exception& failure);
extern const char* const out_of_memory_message;
extern const char* const internal_error_message;

// A failure report's text: the message, with "." appended when the message is
// not empty and its last character's code is above that of ".".
std::string report_text(const std::string& message);

// The last-resort report's text for a failure that escaped the start-up.
std::string last_resort_text(const std::exception& failure);

extern const char* const last_resort_title;

}  // namespace ui
