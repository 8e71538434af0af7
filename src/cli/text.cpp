#include "cli/text.h"

#include <cstdint>
#include <cstring>

#include "rtl/code_page.h"

namespace cli {

namespace {

// The length of the run of ASCII bytes at the start, looked at eight at a time.
std::size_t ascii_run(const std::uint8_t* in, std::size_t size) {
    std::size_t n = 0;
    for (; size - n >= 8; n += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + n, 8);
        if ((word & 0x8080808080808080u) != 0) break;
    }
    while (n < size && in[n] < 0x80) ++n;
    return n;
}

// Hands each run of ASCII characters of the UTF-8 text to take_ascii (its
// bytes and their number) and each other character to take, in order:
// false, and nothing after that, at the first sequence that is not valid.
template <typename TakeAscii, typename Take>
bool each_character(std::string_view utf8, TakeAscii&& take_ascii, Take&& take) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::size_t size = utf8.size();
    for (std::size_t i = 0; i < size;) {
        if (std::size_t run = ascii_run(in + i, size - i); run > 0) {
            take_ascii(utf8.data() + i, run);
            i += run;
            continue;
        }
        std::uint8_t lead = in[i];
        int length;
        char32_t c, least;
        if ((lead & 0xE0) == 0xC0) length = 2, c = lead & 0x1Fu, least = 0x80;
        else if ((lead & 0xF0) == 0xE0) length = 3, c = lead & 0x0Fu, least = 0x800;
        else if ((lead & 0xF8) == 0xF0) length = 4, c = lead & 0x07u, least = 0x10000;
        else return false;
        if (size - i < static_cast<std::size_t>(length)) return false;
        for (int k = 1; k < length; ++k) {
            std::uint8_t next = in[i + static_cast<std::size_t>(k)];
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        take(c);
        i += static_cast<std::size_t>(length);
    }
    return true;
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view utf8) {
    std::u32string characters;
    characters.reserve(utf8.size());
    auto take_ascii = [&](const char* bytes, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) characters.push_back(static_cast<unsigned char>(bytes[k]));
    };
    if (!each_character(utf8, take_ascii, [&](char32_t c) { characters.push_back(c); })) return std::nullopt;
    return characters;
}

bool valid_utf8(std::string_view utf8) {
    return each_character(utf8, [](const char*, std::size_t) {}, [](char32_t) {});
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

std::string to_code_page(std::string_view utf8) {
    std::string bytes(utf8.size(), '\0');  // never more bytes than the UTF-8 has
    std::size_t n = 0;
    // ASCII is the same bytes in the code page.
    auto take_ascii = [&](const char* run, std::size_t length) {
        std::memcpy(bytes.data() + n, run, length);
        n += length;
    };
    bool valid = each_character(utf8, take_ascii, [&](char32_t c) {
        int byte = rtl::code_page::byte_of(c);
        bytes[n++] = byte < 0 ? '?' : static_cast<char>(byte);
    });
    bytes.resize(valid ? n : 0);
    return bytes;
}

std::string from_code_page(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (char b : bytes) {
        char32_t c = rtl::code_page::character_of(static_cast<std::uint8_t>(b));
        bool control = (c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0);
        append_utf8(utf8, control ? U'?' : c);
    }
    return utf8;
}

}  // namespace cli
