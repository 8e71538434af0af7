#include "cli/terminal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/text.h"
#include "rtl/os_folder.h"
#include "rtl/unicode.h"

namespace cli::terminal {

namespace {

int failure = 0;  // the errno of the last failed read or write of the terminal

// The terminal's encoding, as open() found it.
enum class Encoding {
    utf8,        // the locale's, or taken for it (below)
    locale,      // another encoding of a locale that is installed: mbrtowc, wcrtomb
    unloadable,  // another encoding, of a locale that is not installed
};
Encoding encoding = Encoding::utf8;
std::string locale_name;  // as the environment sets it, for messages

// The locale's name for the character type, as the environment sets it.
std::string locale_from_environment() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
    return {};
}

// The encoding part of a locale's name ("ru_RU.KOI8-R@x": KOI8-R), or "".
std::string encoding_part(const std::string& name) {
    std::size_t dot = name.find('.');
    if (dot == std::string::npos) return {};
    std::size_t at = name.find('@', dot);
    return name.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
}

bool names_utf8(const std::string& name) {
    std::string plain;
    for (char c : name)
        if (c != '-' && c != '_') plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return plain == "utf8";
}

bool locale_is_utf8() { return encoding == Encoding::utf8; }

bool write_all(int fd, const std::string& bytes) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, next, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            return false;
        }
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
    for (char32_t c : rtl::decode_utf8(utf8).value_or(std::u32string{})) {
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

// The locale decides the terminal's encoding where it can. Where it says
// nothing (the C or POSIX locale, or none at all), or names a locale that
// is not installed here (as a login over ssh passes on the name of the
// other machine's) without naming another encoding, the terminal is taken
// to speak UTF-8, as today's terminals do.
void open() {
    locale_name = locale_from_environment();
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        std::string named = encoding_part(locale_name);
        encoding = named.empty() || names_utf8(named) ? Encoding::utf8 : Encoding::unloadable;
    } else if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
        encoding = Encoding::utf8;
    } else {
        const char* loaded = std::setlocale(LC_CTYPE, nullptr);
        bool says_nothing = loaded == nullptr || std::strcmp(loaded, "C") == 0 || std::strcmp(loaded, "POSIX") == 0;
        encoding = says_nothing ? Encoding::utf8 : Encoding::locale;
    }
    // A closed pipe shows as a failed write, not as death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit reached on standard output is a failed write too:
    // the file layer ignores SIGXFSZ for the whole program.
    // A standard stream that is closed gets a stand-in that fails each use
    // as the closed one would (/dev/null opened the other way), so that no
    // file we open takes its number.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);  // the lowest free number: fd
}

std::vector<std::string> arguments(int argc, char** argv, bool) { return {argv + 1, argv + argc}; }

std::optional<std::string> to_utf8(const std::string& text) {
    if (locale_is_utf8()) {
        if (!valid_utf8(text)) return std::nullopt;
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
        rtl::append_utf8(utf8, static_cast<char32_t>(c));
        next += n;
        left -= n;
    }
    return utf8;
}

std::string encoding_name() { return locale_is_utf8() ? "UTF-8" : nl_langinfo(CODESET); }

std::optional<std::string> encoding_problem() {
    if (encoding != Encoding::unloadable) return std::nullopt;
    return "the locale " + locale_name + " is not installed here, so its encoding " + encoding_part(locale_name) +
           " cannot be used; install the locale, set a UTF-8 locale, or pass --raw for the file's bytes as they are";
}

Input read_line(std::string& line, std::size_t limit, bool) {
    line.clear();
    bool any = false;
    char block[1 << 16];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = errno;
            return Input::failed;
        }
        if (n == 0) break;
        any = true;
        std::size_t got = static_cast<std::size_t>(n);
        const void* end = std::memchr(block, '\n', got);
        std::size_t taken = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - block) : got;
        if (taken > limit - line.size()) return Input::too_long;
        line.append(block, taken);
        if (end != nullptr) {
            // Back to just after the line end; a pipe can't, and says so.
            if (got - taken > 1) ::lseek(STDIN_FILENO, -static_cast<off_t>(got - taken - 1), SEEK_CUR);
            break;
        }
    }
    if (!any) return Input::ended;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Input::line;
}

bool write_line(const std::string& text, bool raw) { return write_all(STDOUT_FILENO, (raw ? text : to_locale(text)) + "\n"); }

std::string failure_reason() { return std::strerror(failure); }

std::optional<std::string> chat_folder(const std::string& folder, std::string& reason) {
    auto unusable = rtl::OsFolder::unusable(folder);
    if (!unusable) return folder;
    reason = *unusable;
    return std::nullopt;
}

std::string in_terminal_encoding(const std::string& utf8) { return to_locale(utf8); }

bool write_error_line(const std::string& text) { return write_all(STDERR_FILENO, text + "\n"); }

}  // namespace cli::terminal
