#include "cli/terminal.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cwchar>

#include <langinfo.h>
#include <unistd.h>

#include "cli/text.h"

namespace cli::terminal {

namespace {

bool locale_is_utf8() {
    static const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    return utf8;
}

bool write_all(int fd, const std::string& bytes) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, next, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        next += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// UTF-8 in the locale's encoding; a character it lacks becomes "?".
std::string to_locale(const std::string& utf8) {
    if (locale_is_utf8()) return utf8;
    std::string out;
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (char32_t c : decode_utf8(utf8).value_or(std::u32string{})) {
        std::size_t n = std::wcrtomb(buffer, static_cast<wchar_t>(c), &state);
        if (n == static_cast<std::size_t>(-1)) {
            state = {};
            out.push_back('?');
        } else {
            out.append(buffer, n);
        }
    }
    return out;
}

}  // namespace

void open() {
    // Only the character set: the tool formats no numbers, dates or money.
    // The messages' language is loaded when a message is wanted.
    std::setlocale(LC_CTYPE, "");
    // A closed pipe shows as a failed write, not as death by signal.
    std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> arguments(int argc, char** argv, bool) { return {argv + 1, argv + argc}; }

std::optional<std::string> to_utf8(const std::string& text) {
    if (locale_is_utf8()) {
        if (!decode_utf8(text)) return std::nullopt;
        return text;
    }
    // glibc's wide characters are Unicode code points.
    std::string utf8;
    std::mbstate_t state{};
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        wchar_t c;
        std::size_t n = std::mbrtowc(&c, next, left, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return std::nullopt;
        if (n == 0) n = 1;  // a NUL byte
        append_utf8(utf8, static_cast<char32_t>(c));
        next += n;
        left -= n;
    }
    return utf8;
}

std::string encoding_name() { return nl_langinfo(CODESET); }

Input read_line(std::string& line, std::size_t limit, bool) {
    line.clear();
    char c;
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Input::failed;
        if (n == 0 || c == '\n') break;
        if (line.size() == limit) return Input::too_long;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Input::line;
}

bool write_line(const std::string& text, bool raw) { return write_all(STDOUT_FILENO, (raw ? text : to_locale(text)) + "\n"); }

bool change_directory(const std::string& folder, std::string& reason) {
    if (::chdir(folder.c_str()) == 0) return true;
    int code = errno;
    std::setlocale(LC_MESSAGES, "");
    reason = std::strerror(code);
    return false;
}

void write_error_line(const std::string& text) { write_all(STDERR_FILENO, text + "\n"); }

}  // namespace cli::terminal
