// The chat's bytes and the terminal's characters, in UTF-8 between the two.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// Valid UTF-8 as bytes of the chat's code page; a character it lacks becomes "?".
std::string to_code_page(std::string_view utf8);

// Bytes of the chat's code page as UTF-8 for a terminal. A control character
// (other than tab) becomes "?": the file is anyone's to write, and its bytes
// must not steer the terminal.
std::string from_code_page(std::string_view bytes);

}  // namespace cli
