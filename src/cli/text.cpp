#include "cli/text.h"

#include <cstdint>

#include "rtl/code_page.h"

namespace cli {

std::optional<std::u32string> decode_utf8(std::string_view utf8) {
    std::u32string characters;
    characters.reserve(utf8.size());
    const auto* in = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::size_t size = utf8.size();
    for (std::size_t i = 0; i < size;) {
        std::uint8_t lead = in[i];
        if (lead < 0x80) {
            characters.push_back(lead);
            ++i;
            continue;
        }
        int length;
        char32_t c, least;
        if ((lead & 0xE0) == 0xC0) length = 2, c = lead & 0x1Fu, least = 0x80;
        else if ((lead & 0xF0) == 0xE0) length = 3, c = lead & 0x0Fu, least = 0x800;
        else if ((lead & 0xF8) == 0xF0) length = 4, c = lead & 0x07u, least = 0x10000;
        else return std::nullopt;
        if (size - i < static_cast<std::size_t>(length)) return std::nullopt;
        for (int k = 1; k < length; ++k) {
            std::uint8_t next = in[i + static_cast<std::size_t>(k)];
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        characters.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return characters;
}

void append_utf8(std::string& out, char32_t c) {
    auto put = [&](char32_t v) { out.push_back(static_cast<char>(v)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

void append_shown(std::string& utf8, char32_t c) {
    bool control = (c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0);
    append_utf8(utf8, control ? U'?' : c);
}

#ifndef _WIN32
// Linux: the chat's code page is Windows-1251 (rtl/code_page.h).
std::string to_code_page(std::string_view utf8) {
    std::string bytes;
    for (char32_t c : decode_utf8(utf8).value_or(std::u32string{})) {
        int byte = rtl::code_page::byte_of(c);
        bytes.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return bytes;
}

std::string from_code_page(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (char b : bytes) append_shown(utf8, rtl::code_page::character_of(static_cast<std::uint8_t>(b)));
    return utf8;
}
#endif

}  // namespace cli
