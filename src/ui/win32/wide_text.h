// UTF-8 and the wide characters of the Windows API, for captions, titles and paths.
#pragma once

#include <string>

namespace ui::win32 {

// Malformed UTF-8 turns into U+FFFD rather than failing: a caption is shown
// whatever its bytes.
std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& wide);

}  // namespace ui::win32
