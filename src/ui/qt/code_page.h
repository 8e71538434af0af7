// The edit box's text crosses the window-system interface as bytes of one
// fixed single-byte code page; Qt holds it as UTF-16. Windows-1251 is that code
// page here, with its one unassigned byte, 0x98, taken as U+0098, so that every
// byte value maps to exactly one character and back.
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
