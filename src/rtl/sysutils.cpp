/*
 * Fills in the runtime's exceptions: the base keeps the message and the address its constructor
 * returns to, and an I/O error adds its code and the text chosen for it.
 */
#include "rtl/sysutils.h"

#include "rtl/error_codes.h"

namespace rtl {

// Not inlined, so that the return address is the raising code's.
__attribute__((noinline)) Exception::Exception(std::string message)
    : message_(std::move(message)), raise_address_(__builtin_return_address(0)) {}

EInOutError::EInOutError(int code) : Exception(io_error_message(code)), ErrorCode(code) {}

std::string io_error_message(int code) {
    switch (code) {
    case windows_error::file_not_found: return "File not found";
    case windows_error::path_not_found: return "Invalid filename";
    case windows_error::too_many_open_files: return "Too many open files";
    case windows_error::access_denied: return "File access denied";
    case runtime_io_error::read_beyond_end: return "Read beyond end of file";
    case runtime_io_error::disk_full: return "Disk full";
    case runtime_io_error::invalid_numeric_input: return "Invalid numeric input";
    // System codes without a text land here, so a sharing violation reads "I/O error 32"; so does
    // the system's disk_full, 112, unlike the runtime's own.
    default: return "I/O error " + std::to_string(code);
    }
}

}  // namespace rtl
