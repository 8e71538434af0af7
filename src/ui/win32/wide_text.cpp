/*
 * Both conversions call the system twice, to measure and then to fill; empty input or a failed
 * measurement gives an empty string.
 */
#include "ui/win32/wide_text.h"

#include <windows.h>

namespace ui::win32 {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    int length = static_cast<int>(utf8.size());
    // With an explicit length no terminator is counted: the two bytes of "é" give 1.
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, result.data(), size);
    return result;
}

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    int length = static_cast<int>(wide.size());
    // CP_UTF8 requires the last two arguments to be null; a surrogate pair, length 2, gives 4.
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, result.data(), size, nullptr, nullptr);
    return result;
}

}  // namespace ui::win32
