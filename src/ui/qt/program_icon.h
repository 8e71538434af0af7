// The program icon built into the Linux program, for a desktop whose icon
// theme lacks the installed one: its sizes as the X window property of a
// window's icon holds them (icon_words.cpp), generated from the one icon
// drawing (packaging/icons). Nothing decodes them: they are handed to the
// X server as they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ui::qt {

extern const std::uint32_t program_icon_words[];
extern const std::size_t program_icon_word_count;

}  // namespace ui::qt
