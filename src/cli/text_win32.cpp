// Windows: the chat's code page is the system's ANSI code page, as in the
// window program's edit box beside the tool, so that the two agree on every
// Windows system.
#include <windows.h>

#include "cli/text.h"
#include "rtl/unicode.h"

namespace cli {

namespace {

// The characters in the ANSI code page, no best fit: a character it lacks
// is never given as a look-alike letter (an "e" for an "é"). A system whose
// code page is UTF-8 has every character, and takes neither the flag nor a
// default character. False when a character is lacking.
bool convert(const wchar_t* wide, int size, std::string& bytes) {
    bool utf8_system = GetACP() == CP_UTF8;
    DWORD flags = utf8_system ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL* used_default = utf8_system ? nullptr : &defaulted;
    int n = WideCharToMultiByte(CP_ACP, flags, wide, size, nullptr, 0, nullptr, used_default);
    if (n <= 0 || defaulted) return false;
    bytes.resize(static_cast<std::size_t>(n));
    return WideCharToMultiByte(CP_ACP, flags, wide, size, bytes.data(), n, nullptr, used_default) == n && !defaulted;
}

}  // namespace

InCodePage to_code_page(std::string_view utf8) {
    InCodePage text;
    std::wstring wide = rtl::wide(utf8);
    if (wide.empty() || convert(wide.data(), static_cast<int>(wide.size()), text.bytes)) return text;
    // Some character is lacking: the first, one at a time (a pair of
    // surrogates is one character).
    text.bytes.clear();
    for (std::size_t i = 0; i < wide.size();) {
        std::size_t units = IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() && IS_LOW_SURROGATE(wide[i + 1]) ? 2 : 1;
        std::string bytes;
        if (!convert(wide.data() + i, static_cast<int>(units), bytes)) {
            text.lacking = units == 2 ? 0x10000 + ((char32_t(wide[i]) - 0xD800) << 10) + (char32_t(wide[i + 1]) - 0xDC00)
                                      : char32_t(wide[i]);
            return text;
        }
        text.bytes += bytes;
        i += units;
    }
    return text;  // each went alone (no ANSI code page keeps a state between characters)
}

unsigned code_page_number() { return GetACP(); }

std::string from_code_page(std::string_view bytes) {
    if (bytes.empty()) return {};
    int size = static_cast<int>(bytes.size());
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    if (n <= 0) return std::string(bytes.size(), '?');
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), n);
    std::string shown;
    for (char32_t c : rtl::decode_utf8(rtl::utf8(wide)).value_or(std::u32string{})) append_shown(shown, c);
    return shown;
}

}  // namespace cli
