/*
 * Carries the terminal's text over the Win32 API, choosing the path at each call: without raw, a
 * handle that is a console goes through the wide console calls, anything else through plain byte
 * reads and writes. Text is converted at this edge, so callers hold UTF-8 or, with raw, untouched
 * bytes. Reads and writes that fail leave their system code in one shared variable, which
 * failure_reason() later turns into words; chat_folder() hands its reason back directly.
 */
#include "cli/terminal.h"

#include <windows.h>

#include <shellapi.h>

#include <string_view>

#include "cli/text.h"
#include "rtl/unicode.h"

namespace cli::terminal {

namespace {

// GetConsoleMode() succeeds only on a console handle, so a pipe or a file answers false here; the
// mode itself is not used.
bool is_console(HANDLE handle) {
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// The system's own words for an error code, in the system's language, without
// the line end and the full stop that end them ("The directory name is
// invalid"); the number where the system has none.
std::string system_message(DWORD code) {
    // With ALLOCATE_BUFFER the system stores its own buffer's address here, hence the cast and the
    // LocalFree(). IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed
    // for them.
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text != nullptr ? text : L"", text != nullptr ? n : 0);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' ||
                                message.back() == L'.'))
        message.pop_back();
    if (message.empty()) return "system error " + std::to_string(code);
    return rtl::utf8(message);
}

// Success does not clear it, and a failed write_error_line() overwrites it, so ask
// failure_reason() before writing the error message.
DWORD failure = 0;  // the code of the last failed read or write of the terminal

// Call it straight after the failed system call, before another can replace the code. The constant
// false lets callers return it as their own result.
bool failed() {
    failure = GetLastError();
    return false;
}

Input input_failed() {
    failed();
    return Input::failed;
}

bool write_all(HANDLE handle, const std::string& bytes) {
    const char* next = bytes.data();
    DWORD left = static_cast<DWORD>(bytes.size());
    while (left > 0) {
        DWORD n = 0;
        // One call may take only part of the bytes, so the loop goes on from there; zero bytes
        // taken counts as failure, or the loop might never end.
        if (!WriteFile(handle, next, left, &n, nullptr) || n == 0) return failed();
        next += n;
        left -= n;
    }
    return true;
}

}  // namespace

void open() {}

std::vector<std::string> arguments(int, char**, bool raw) {
    int count = 0;
    // Both passes split the same wide command line, and an empty argument still gets its entry, so
    // word indexes found in the first list hold in the raw one.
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
    if (!valid_utf8(text)) return std::nullopt;
    return text;
}

std::string encoding_name() { return "UTF-8"; }

std::optional<std::string> encoding_problem() { return std::nullopt; }

Input read_line(std::string& line, std::size_t limit, bool raw) {
    line.clear();
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!raw && is_console(input)) {
        std::wstring wide;
        wchar_t c;
        for (;;) {
            DWORD n = 0;
            if (!ReadConsoleW(input, &c, 1, &n, nullptr)) return input_failed();
            // After some text, Ctrl+Z ends the line and keeps that text; a bare Enter leaves just
            // CR, which is dropped below, giving an empty line rather than ended.
            if (n == 0 || c == 26) {  // Ctrl+Z ends console input
                if (wide.empty()) return Input::ended;
                break;
            }
            if (c == L'\n') break;
            if (wide.size() == limit) return Input::too_long;
            wide.push_back(c);
        }
        if (!wide.empty() && wide.back() == L'\r') wide.pop_back();
        line = rtl::utf8(wide);
        return Input::line;
    }
    bool any = false;
    std::string block(1 << 16, '\0');
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(input, block.data(), static_cast<DWORD>(block.size()), &n, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer has gone: the end
            return input_failed();
        }
        if (n == 0) break;
        any = true;
        std::size_t taken = std::string_view(block.data(), n).find('\n');
        if (taken == std::string_view::npos) taken = n;
        // The line never exceeds the limit, so this subtraction can't wrap: with limit 10 and 8
        // bytes held, 3 more are refused.
        if (taken > limit - line.size()) return Input::too_long;
        line.append(block.data(), taken);
        if (taken < n) {
            // Back to just after the line end; a pipe can't, and says so.
            LARGE_INTEGER back;
            // For a block "hi\nyes", n is 6 and taken 2, so the position moves back 3, to the "y".
            back.QuadPart = -static_cast<LONGLONG>(n - taken - 1);
            if (back.QuadPart != 0) SetFilePointerEx(input, back, nullptr, FILE_CURRENT);
            break;
        }
    }
    if (!any) return Input::ended;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Input::line;
}

bool write_line(const std::string& text, bool raw) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!raw && is_console(output)) {
        std::wstring wide = rtl::wide(text) + L"\r\n";
        DWORD n = 0;
        // failed() yields false, so it records the code without changing the result.
        return WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr) != 0 || failed();
    }
    return write_all(output, text + "\r\n");
}

std::string failure_reason() { return system_message(failure); }

std::optional<std::string> chat_folder(const std::string& folder, std::string& reason) {
    // This moves the whole process: relative names used afterwards, including one given to a
    // second call, start from the new folder.
    if (SetCurrentDirectoryW(rtl::wide(folder).c_str())) return std::string(".");
    reason = system_message(GetLastError());
    return std::nullopt;
}

// A console is written in UTF-16, so that a system message in the system's
// language shows as it is; redirected, the text is UTF-8.
// Standard error takes UTF-8 (write_error_line).
std::string in_terminal_encoding(const std::string& utf8) { return utf8; }

bool write_error_line(const std::string& text) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (is_console(error)) {
        std::wstring wide = rtl::wide(text) + L"\r\n";
        DWORD n = 0;
        if (WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr) && n == wide.size())
            return true;
        return failed();
    }
    return write_all(error, text + "\r\n");
}

}  // namespace cli::terminal
