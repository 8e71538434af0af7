#include "cli/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/terminal.h"
#include "rtl/code_page.h"
#include "rtl/unicode.h"

namespace cli {

namespace {

// The length of the run of ASCII bytes at the start, looked at eight at a time.
std::size_t ascii_run(const char* text, std::size_t size) {
    std::size_t n = 0;
    for (; size - n >= 8; n += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + n, 8);
        if ((word & 0x8080808080808080u) != 0) break;
    }
    while (n < size && static_cast<unsigned char>(text[n]) < 0x80) ++n;
    return n;
}

// Hands the UTF-8 text over in turns: each run of ASCII as it is, to
// take_ascii, and each run of other bytes decoded, to take: false at the
// first run that is not valid UTF-8. An ASCII byte is never part of another
// character's sequence, so each run of other bytes is whole characters, or
// not valid.
template <typename TakeAscii, typename Take>
bool in_runs(std::string_view utf8, TakeAscii&& take_ascii, Take&& take) {
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t ascii = ascii_run(utf8.data() + i, utf8.size() - i);
        if (ascii > 0) take_ascii(utf8.substr(i, ascii));
        i += ascii;
        std::size_t end = i;
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80) ++end;
        if (end == i) continue;
        auto characters = rtl::decode_utf8(utf8.substr(i, end - i));
        if (!characters) return false;
        take(*characters);
        i = end;
    }
    return true;
}

}  // namespace

bool valid_utf8(std::string_view utf8) {
    return in_runs(utf8, [](std::string_view) {}, [](const std::u32string&) {});
}

void append_shown(std::string& utf8, char32_t c) {
    bool control = (c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0);
    rtl::append_utf8(utf8, control ? U'?' : c);
}

std::string lacking_message(char32_t character) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    std::string shown;
    append_shown(shown, character);
    return "the text holds \"" + terminal::in_terminal_encoding(shown) + "\" (" + code + "), which code page " +
           std::to_string(code_page_number()) + " cannot hold";
}

#ifndef _WIN32
// Linux: the chat's code page is Windows-1251 (rtl/code_page.h).
InCodePage to_code_page(std::string_view utf8) {
    InCodePage text;
    text.bytes.reserve(utf8.size());  // never more bytes than the UTF-8 has
    bool valid = in_runs(
        utf8,
        [&](std::string_view ascii) {
            if (!text.lacking) text.bytes += ascii;  // the same bytes in the code page
        },
        [&](const std::u32string& characters) {
            for (char32_t c : characters) {
                if (text.lacking) return;
                int byte = rtl::code_page::byte_of(c);
                if (byte < 0) text.lacking = c;
                else text.bytes.push_back(static_cast<char>(byte));
            }
        });
    if (!valid) return {};
    return text;
}

unsigned code_page_number() { return 1251; }

std::string from_code_page(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (char b : bytes) append_shown(utf8, rtl::code_page::character_of(static_cast<std::uint8_t>(b)));
    return utf8;
}
#endif

}  // namespace cli
