// The edit box's text crosses the window-system interface as bytes of the
// chat's code page (rtl/code_page.h); Qt holds it as UTF-16.
#pragma once

#include <QString>
#include <string>

namespace ui::qt {

// Each byte becomes its character; the text ends at the first byte 0, as it
// does in a Windows edit box.
QString decode_ansi(const std::string& bytes);

// Each character becomes its byte; a character the code page cannot hold
// becomes "?" (a pair of surrogates counts as one character). The text ends at
// the first U+0000.
std::string encode_ansi(const QString& text);

}  // namespace ui::qt
