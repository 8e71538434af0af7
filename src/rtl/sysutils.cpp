#include "rtl/sysutils.h"

namespace rtl {

// Not inlined, so that the return address is the raising code's.
__attribute__((noinline)) Exception::Exception(std::string message)
    : message_(std::move(message)), raise_address_(__builtin_return_address(0)) {}

EInOutError::EInOutError(int code) : Exception(io_error_message(code)), ErrorCode(code) {}

std::string io_error_message(int code) {
    switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
    }
}

}  // namespace rtl
