#include "cli/terminal.h"

#include <windows.h>

#include <shellapi.h>

#include "rtl/unicode.h"

namespace cli::terminal {

namespace {

bool is_console(HANDLE handle) {
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

bool write_all(HANDLE handle, const std::string& bytes) {
    const char* next = bytes.data();
    DWORD left = static_cast<DWORD>(bytes.size());
    while (left > 0) {
        DWORD n = 0;
        if (!WriteFile(handle, next, left, &n, nullptr) || n == 0) return false;
        next += n;
        left -= n;
    }
    return true;
}

}  // namespace

void open() {}

std::vector<std::string> arguments(int, char**, bool raw) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        std::size_t size = wcslen(wide[i]);
        if (raw) {
            int n = WideCharToMultiByte(CP_ACP, 0, wide[i], static_cast<int>(size), nullptr, 0, nullptr, nullptr);
            std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
            if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide[i], static_cast<int>(size), bytes.data(), n, nullptr, nullptr);
            result.push_back(bytes);
        } else {
            result.push_back(rtl::utf8({wide[i], size}));
        }
    }
    if (wide != nullptr) LocalFree(wide);
    return result;
}

std::optional<std::string> to_utf8(const std::string& text) {
    if (!rtl::decode_utf8(text)) return std::nullopt;
    return text;
}

std::string encoding_name() { return "UTF-8"; }

Input read_line(std::string& line, std::size_t limit, bool raw) {
    line.clear();
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!raw && is_console(input)) {
        std::wstring wide;
        wchar_t c;
        for (;;) {
            DWORD n = 0;
            if (!ReadConsoleW(input, &c, 1, &n, nullptr)) return Input::failed;
            if (n == 0 || c == L'\n' || c == 26) break;  // Ctrl+Z ends console input
            if (wide.size() == limit) return Input::too_long;
            wide.push_back(c);
        }
        if (!wide.empty() && wide.back() == L'\r') wide.pop_back();
        line = rtl::utf8(wide);
        return Input::line;
    }
    char c;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(input, &c, 1, &n, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer has gone: the end
            return Input::failed;
        }
        if (n == 0 || c == '\n') break;
        if (line.size() == limit) return Input::too_long;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Input::line;
}

bool write_line(const std::string& text, bool raw) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!raw && is_console(output)) {
        std::wstring wide = rtl::wide(text) + L"\r\n";
        DWORD n = 0;
        return WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr) != 0;
    }
    return write_all(output, text + "\r\n");
}

bool change_directory(const std::string& folder, std::string& reason) {
    if (SetCurrentDirectoryW(rtl::wide(folder).c_str())) return true;
    reason = "system error " + std::to_string(GetLastError());
    return false;
}

void write_error_line(const std::string& text) { write_all(GetStdHandle(STD_ERROR_HANDLE), text + "\r\n"); }

}  // namespace cli::terminal
