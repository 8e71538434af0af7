// The chat's bytes and the terminal's characters, in UTF-8 between the two.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The chat's code page is the window program's beside the tool: Windows-1251
// on Linux; on Windows the system's ANSI code page, the one the window
// program's edit box holds (text_win32.cpp).

// Whether the text is valid UTF-8, as rtl::decode_utf8 judges it; quick for
// ASCII, which it takes in runs.
bool valid_utf8(std::string_view utf8);

// Valid UTF-8 as bytes of the chat's code page. A character the code page
// lacks is replaced by nothing, look-alike or "?": the conversion stops there
// and names it, and the caller refuses the text.
struct InCodePage {
    std::string bytes;                // the whole text, when nothing is lacking
    std::optional<char32_t> lacking;  // the first character the code page cannot hold
};
InCodePage to_code_page(std::string_view utf8);

// The chat's code page's number, for messages: 1251 on Linux, the system's
// ANSI code page on Windows.
unsigned code_page_number();

// Why a text is refused: 'the text holds "п" (U+043F), which code page
// 1252 cannot hold', the character in the terminal's encoding.
std::string lacking_message(char32_t character);

// Bytes of the chat's code page as UTF-8 for a terminal. A control character
// (other than tab) becomes "?": the file is anyone's to write, and its bytes
// must not steer the terminal.
std::string from_code_page(std::string_view bytes);

// Appends the character as UTF-8, a control character (other than tab) as "?".
void append_shown(std::string& utf8, char32_t character);

}  // namespace cli
