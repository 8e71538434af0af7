// The program icon built into the Linux program, for a desktop whose icon
// theme lacks the installed one: PNG files of several sizes, generated from
// the one icon drawing (packaging/icons).
#pragma once

#include <cstddef>
#include <string_view>

namespace ui::qt {

extern const std::string_view program_icon_pngs[];
extern const std::size_t program_icon_png_count;

}  // namespace ui::qt
