// Parts of the C++ runtime that the Windows window program brings along
// itself, so that the static link leaves out what a small window program
// never shows. Each definition takes the place of an archive member of
// libstdc++ (an object, not a library, is linked first, so the member is not
// pulled in); if a member that is pulled in anyway still needs one of them,
// the link fails with a duplicate symbol instead of doing anything silently.
//
// - The terminate handler: the library's prints the exception's demangled type
//   and what() to stderr before it aborts, and so links the demangler and the
//   C library's formatted output into a program that has no stderr. The end is
//   the same abort().
// - The throw helpers of the containers and strings: the library's throw
//   std::length_error and its kin, whose message is a copy-on-write string of
//   the old ABI, and with them the whole old-ABI std::string a second time.
//   These throw an exception with the same what(); the program catches these
//   only as std::exception, where the report shows what() and nothing else.
#include <cstdarg>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

namespace {

class LibraryError : public std::exception {
public:
    explicit LibraryError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A string or container asked to grow past what it can ever hold: the
// library's std::length_error, which the program reports as memory running
// out, as it does a failed allocation.
class TooLong : public std::bad_alloc {
public:
    explicit TooLong(const char* message) : message_(message) {}
    const char* what() const noexcept override { return message_; }

private:
    const char* message_;  // the library's own literal
};

}  // namespace

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(const char* text) { throw TooLong(text); }
void __throw_logic_error(const char* text) { throw LibraryError(text); }

// The library's formats use %s, %zu and %%, nothing else.
void __throw_out_of_range_fmt(const char* format, ...) {
    std::string text;
    va_list arguments;
    va_start(arguments, format);
    for (const char* at = format; *at != '\0'; ++at) {
        if (at[0] == '%' && at[1] == 's') {
            text += va_arg(arguments, const char*);
            ++at;
        } else if (at[0] == '%' && at[1] == 'z' && at[2] == 'u') {
            text += std::to_string(va_arg(arguments, std::size_t));
            at += 2;
        } else if (at[0] == '%' && at[1] == '%') {
            text += '%';
            ++at;
        } else {
            text += *at;
        }
    }
    va_end(arguments);
    throw LibraryError(text);
}

}  // namespace std
