// The Win32 backend's fonts: made once per face, height and character set,
// and deleted with the window system.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "ui/window_system.h"

namespace ui::win32 {

class Fonts {
public:
    Fonts() = default;
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // The font in that character set; the system's GUI font when none can be made.
    HFONT get(const FontSpec& font, BYTE charset);
    // The font for a caption: the DEFAULT_CHARSET one, or the same face and
    // height in a character set that has all the caption's letters.
    HFONT for_text(const FontSpec& font, const std::wstring& text);

private:
    static bool shows_all(HFONT font, const std::wstring& text);

    std::map<std::tuple<std::string, int, BYTE>, HFONT> made_;
};

}  // namespace ui::win32
