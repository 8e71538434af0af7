#include "ui/win32/win32_fonts.h"

#include <algorithm>
#include <vector>

#include "rtl/unicode.h"

namespace ui::win32 {

using rtl::wide;

Fonts::~Fonts() {
    for (const auto& [key, font] : made_) DeleteObject(font);
}

HFONT Fonts::get(const FontSpec& font, BYTE charset) {
    auto key = std::make_tuple(font.name, font.height, charset);
    auto found = made_.find(key);
    if (found != made_.end()) return found->second;
    HFONT created = CreateFontW(font.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                wide(font.name).c_str());
    if (created == nullptr) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    made_.emplace(key, created);
    return created;
}

// DEFAULT_CHARSET: the font mapper picks the face's character set for the
// system's code page, which is what the edit box's ANSI text needs. A caption
// in another script (the Cyrillic ones on a Western system) may have no
// glyphs there: a raster face such as "MS Sans Serif" exists only in the
// system's code page. Such a caption gets the same face and height in the
// first character set that has all its letters, or the mapper's nearest face
// for it; the layout keeps the measurements of the DEFAULT_CHARSET font.
HFONT Fonts::for_text(const FontSpec& font, const std::wstring& text) {
    HFONT standard = get(font, DEFAULT_CHARSET);
    if (text.empty() || shows_all(standard, text)) return standard;
    for (int charset : {RUSSIAN_CHARSET, EASTEUROPE_CHARSET, GREEK_CHARSET, TURKISH_CHARSET, BALTIC_CHARSET,
                         HEBREW_CHARSET, ARABIC_CHARSET, THAI_CHARSET, VIETNAMESE_CHARSET, SHIFTJIS_CHARSET,
                         HANGEUL_CHARSET, GB2312_CHARSET, CHINESEBIG5_CHARSET}) {
        HFONT candidate = get(font, static_cast<BYTE>(charset));
        if (shows_all(candidate, text)) return candidate;
    }
    return standard;
}

bool Fonts::shows_all(HFONT font, const std::wstring& text) {
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    std::vector<WORD> glyphs(text.size());
    DWORD converted = GetGlyphIndicesW(screen, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                                       GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    // A face that cannot say (GDI_ERROR) is taken at its word.
    if (converted == GDI_ERROR) return true;
    return std::find(glyphs.begin(), glyphs.end(), static_cast<WORD>(0xFFFF)) == glyphs.end();
}

}  // namespace ui::win32
