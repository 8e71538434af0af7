/*
 * Converts between code points, UTF-8 and, on Windows, UTF-16. Both readers of UTF-8 step through
 * the text with next_character, which moves the index only on success, so each decides for itself
 * what malformed bytes mean: decode_utf8 gives up the whole text, while wide puts in a replacement
 * and goes on. Only wide lets surrogates' values through, which undoes what utf8 writes for a lone
 * one.
 */
#include "rtl/unicode.h"

#include <cstdint>

namespace rtl {

namespace {

// The character that starts at in[i], moving i past it, or nothing (i
// unmoved) when the bytes there are no UTF-8; surrogates' values only where
// allowed.
std::optional<char32_t> next_character(std::string_view utf8, std::size_t& i, bool surrogates) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::uint8_t lead = in[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length;
    char32_t c, least;
    // Each lead byte also sets the least value that needs its length. C0 80 decodes to 0, below
    // 0x80, and so is refused further down as overlong.
    if ((lead & 0xE0) == 0xC0) length = 2, c = lead & 0x1Fu, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, c = lead & 0x0Fu, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, c = lead & 0x07u, least = 0x10000;
    else return std::nullopt;
    // Checked before the loop, so that a character cut off by the end of the text is never read
    // past it.
    if (utf8.size() - i < static_cast<std::size_t>(length)) return std::nullopt;
    for (int k = 1; k < length; ++k) {
        std::uint8_t next = in[i + static_cast<std::size_t>(k)];
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (!surrogates && c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    i += static_cast<std::size_t>(length);
    return c;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    auto put = [&](char32_t v) { out.push_back(static_cast<char>(v)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for one, gives E2 82 AC: the top 4 bits, then 6 and 6.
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

std::optional<std::u32string> decode_utf8(std::string_view utf8) {
    std::u32string characters;
    characters.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::optional<char32_t> c = next_character(utf8, i, false);
        if (!c) return std::nullopt;
        characters.push_back(*c);
    }
    return characters;
}

#ifdef _WIN32

std::string utf8(std::wstring_view wide) {
    std::string utf8;
    utf8.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char16_t>(wide[i]);
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. A high surrogate at the very end has
        // no partner to look at and passes through alone.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00u);
        append_utf8(utf8, c);
    }
    return utf8;
}

std::wstring wide(std::string_view utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::optional<char32_t> c = next_character(utf8, i, true);
        if (!c) {
            wide.push_back(L'\xFFFD');
            // One byte only, so a valid character right after a bad byte is still found.
            ++i;
        } else if (*c >= 0x10000) {
            wide.push_back(static_cast<wchar_t>(0xD800 + ((*c - 0x10000) >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + ((*c - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(*c));
        }
    }
    return wide;
}

#endif

}  // namespace rtl
