// UTF-8 and the UTF-16 of the Windows API, for the tool's console and its
// conversions.
#pragma once

#include <string>

#include "cli/text.h"

namespace cli {

// UTF-16 as UTF-8, each character through append (append_utf8, append_shown).
// A lone surrogate is kept as the three bytes of its value, which
// decode_utf8 refuses, so a broken argument is reported, not altered.
template <typename Append>
std::string utf8_of(const wchar_t* wide, std::size_t size, Append append) {
    std::string utf8;
    for (std::size_t i = 0; i < size; ++i) {
        char32_t c = static_cast<char16_t>(wide[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00u);
        }
        append(utf8, c);
    }
    return utf8;
}

inline std::string utf8_of(const wchar_t* wide, std::size_t size) {
    return utf8_of(wide, size, [](std::string& out, char32_t c) { append_utf8(out, c); });
}

// Valid UTF-8 as UTF-16; invalid UTF-8 gives nothing.
inline std::wstring wide_of(std::string_view utf8) {
    std::wstring wide;
    for (char32_t c : decode_utf8(utf8).value_or(std::u32string{})) {
        if (c >= 0x10000) {
            wide.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(c));
        }
    }
    return wide;
}

}  // namespace cli
