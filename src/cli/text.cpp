#include "cli/text.h"

#include <cstdint>

#include "rtl/code_page.h"
#include "rtl/unicode.h"

namespace cli {

std::string to_code_page(std::string_view utf8) {
    std::string bytes;
    for (char32_t c : rtl::decode_utf8(utf8).value_or(std::u32string{})) {
        int byte = rtl::code_page::byte_of(c);
        bytes.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return bytes;
}

std::string from_code_page(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (char b : bytes) {
        char32_t c = rtl::code_page::character_of(static_cast<std::uint8_t>(b));
        bool control = (c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0);
        rtl::append_utf8(utf8, control ? U'?' : c);
    }
    return utf8;
}

}  // namespace cli
