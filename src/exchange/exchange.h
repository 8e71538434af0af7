// The exchange file "bufer": one message as one line, shared with the peer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace exchange {

// Relative: resolved against the working directory at each open.
inline constexpr const char* file_name = "bufer";

// Makes a text the only line of the exchange file. The text is taken, by
// calling take_text, only once the file has been opened for writing.
// A failed step raises EInOutError.
void write_message(const std::function<std::string()>& take_text);

// The first line of the exchange file. A failed step raises EInOutError.
std::string read_message();

// What read_message gives back of a text that write_message wrote: the text
// up to its first LF or byte 26, without its CRs, as the reader takes lines.
std::string read_back(std::string_view text);

}  // namespace exchange
