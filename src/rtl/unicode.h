// UTF-8, the one encoding of text between the layers, and the UTF-16 of the
// Windows API's wide functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rtl {

// The character's UTF-8 bytes, for any value up to U+10FFFF; a surrogate's
// value gets the three bytes of its value, which decode_utf8 refuses.
void append_utf8(std::string& out, char32_t character);

// The characters of UTF-8 text, or nothing when it is not valid UTF-8
// (a stray or missing continuation byte, an overlong form, a surrogate, a
// value above U+10FFFF).
std::optional<std::u32string> decode_utf8(std::string_view utf8);

#ifdef _WIN32
// Wide text (UTF-16) as UTF-8: a pair of surrogates is its character; a
// lone surrogate is kept as the three bytes of its value, so that a broken
// name read from the system is reported where it is checked (decode_utf8),
// not altered, and comes back unchanged from wide().
std::string utf8(std::wstring_view wide);
// UTF-8 as wide text, the three bytes of a surrogate's value as that
// surrogate. Malformed bytes turn into U+FFFD, one for each, rather than
// failing: a caption is shown whatever its bytes.
std::wstring wide(std::string_view utf8);
#endif

}  // namespace rtl
