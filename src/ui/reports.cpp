#include "ui/reports.h"

#include <cctype>
#include <charconv>
#include <new>
#include <stdexcept>

#include "rtl/os_module.h"
#include "rtl/sysutils.h"

namespace ui {

const char* const last_resort_title = "Application Error";
const char* const out_of_memory_message = "Out of memory";
const char* const internal_error_message = "Internal error";

namespace {
// A string or vector asked for more than it can ever hold: an allocation too
// big, as a refused one is.
bool is_out_of_memory(const std::exception& failure) {
    return dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ||
           dynamic_cast<const std::length_error*>(&failure) != nullptr;
}
}  // namespace

std::string failure_message(const std::exception& failure) {
    if (const auto* exception = dynamic_cast<const rtl::Exception*>(&failure)) return exception->Message();
    return is_out_of_memory(failure) ? out_of_memory_message : internal_error_message;
}

std::string report_text(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

std::string last_resort_text(const std::exception& failure) {
    const auto* exception = dynamic_cast<const rtl::Exception*>(&failure);
    const char* class_name = exception != nullptr       ? exception->class_name()
                             : is_out_of_memory(failure) ? "EOutOfMemory"
                                                         : "Exception";
    rtl::ModuleAddress where =
        rtl::module_address(exception != nullptr ? exception->raise_address() : nullptr);
    std::string message = failure_message(failure);
    // At least eight upper-case hex digits. Not printf: on Windows that would
    // bring the C library's whole formatter into the executable for this.
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long>(where.offset), 16).ptr;
    std::string address(end - digits < 8 ? 8 - (end - digits) : 0, '0');
    for (const char* digit = digits; digit != end; ++digit)
        address += static_cast<char>(std::toupper(static_cast<unsigned char>(*digit)));
    std::string full_stop = !message.empty() && message.back() != '.' ? "." : "";
    return "Exception " + std::string(class_name) + " in module " + where.module_name + " at " +
           address + ".\r\n" + message + full_stop + "\r\n";
}

}  // namespace ui
