// The chat's code page: Windows-1251, with its one unassigned byte, 0x98, taken
// as U+0098, so that every byte value maps to exactly one character and back.
// The exchange file holds bytes of it; whatever shows or types the text (the
// Linux edit box, a terminal) converts through this one table. Inline, so that
// a converter's loop over a whole box looks the bytes up in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rtl::code_page {

namespace detail {

// Bytes 0x80 to 0xFF.
inline constexpr std::array<char16_t, 128> upper_half = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Every character of the upper half lies in one of the pages U+00xx, U+04xx,
// U+20xx and U+21xx: four tables of 256, looked up directly. 0 marks a
// character the code page lacks (byte 0 is never in the upper half).
struct ReverseTable {
    static constexpr std::size_t page_count = 4;
    std::array<std::array<std::uint8_t, 256>, page_count> pages{};

    constexpr ReverseTable() {
        for (std::size_t i = 0; i < upper_half.size(); ++i) {
            char16_t c = upper_half[i];
            pages[page_of(c)][c & 0xFF] = static_cast<std::uint8_t>(0x80 + i);
        }
    }

    static constexpr std::size_t page_of(char32_t c) {
        switch (c >> 8) {
        case 0x00: return 0;
        case 0x04: return 1;
        case 0x20: return 2;
        case 0x21: return 3;
        default: return page_count;
        }
    }
};

inline constexpr ReverseTable reverse;

constexpr bool every_character_has_a_page() {
    for (char16_t c : upper_half)
        if (ReverseTable::page_of(c) == ReverseTable::page_count) return false;
    return true;
}
static_assert(every_character_has_a_page());

}  // namespace detail

// The character of a byte.
constexpr char16_t character_of(std::uint8_t byte) {
    return byte < 0x80 ? char16_t{byte} : detail::upper_half[byte - 0x80u];
}

// The byte of a character, or -1 when the code page has none.
constexpr int byte_of(char32_t character) {
    if (character < 0x80) return static_cast<int>(character);
    std::size_t page = detail::ReverseTable::page_of(character);
    if (page == detail::ReverseTable::page_count) return -1;
    std::uint8_t byte = detail::reverse.pages[page][character & 0xFF];
    return byte == 0 ? -1 : byte;
}

// The letters U+0410 to U+044F are the bytes 0xC0 to 0xFF, in order.
inline constexpr char16_t first_letter = 0x0410;
inline constexpr std::uint8_t first_letter_byte = 0xC0;
static_assert(character_of(0xC0) == 0x0410 && character_of(0xFF) == 0x044F);

}  // namespace rtl::code_page
