// Windows: the chat's code page is the system's ANSI code page, as in the
// window program's edit box beside the tool, so that the two agree on every
// Windows system.
#include <windows.h>

#include "cli/text.h"
#include "rtl/unicode.h"

namespace cli {

std::string to_code_page(std::string_view utf8) {
    std::wstring wide = rtl::wide(utf8);
    if (wide.empty()) return {};
    // No best fit: a character the code page lacks becomes "?", never a
    // look-alike letter. A system whose code page is UTF-8 has every
    // character, and takes neither the flag nor a default character.
    bool utf8_system = GetACP() == CP_UTF8;
    DWORD flags = utf8_system ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* missing = utf8_system ? nullptr : "?";
    int size = static_cast<int>(wide.size());
    int n = WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, missing, nullptr);
    if (n <= 0) return std::string(wide.size(), '?');
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.data(), size, bytes.data(), n, missing, nullptr);
    return bytes;
}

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
