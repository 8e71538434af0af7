// The chat's code page: Windows-1251, with its one unassigned byte, 0x98, taken
// as U+0098, so that every byte value maps to exactly one character and back.
// The exchange file holds bytes of it; whatever shows or types the text (the
// Linux edit box, a terminal) converts through this one table.
#pragma once

#include <cstdint>

namespace rtl::code_page {

// The character of a byte.
char16_t character_of(std::uint8_t byte);

// The byte of a character, or -1 when the code page has none.
int byte_of(char32_t character);

}  // namespace rtl::code_page
