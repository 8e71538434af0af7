#include "ui/reports.h"

#include <cctype>
#include <charconv>

#include "rtl/os_module.h"
#include "rtl/sysutils.h"

namespace ui {

const char* const last_resort_title = "Application Error";

std::string application_title(const std::string& executable_path) {
    std::string name = executable_path.substr(executable_path.find_last_of("/\\") + 1);
    name = name.substr(0, name.find('.'));
    for (std::size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
    return name;
}

std::string report_text(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

std::string last_resort_text(const std::exception& failure) {
    const auto* exception = dynamic_cast<const rtl::Exception*>(&failure);
    const char* class_name = exception != nullptr ? exception->class_name() : "Exception";
    rtl::ModuleAddress where =
        rtl::module_address(exception != nullptr ? exception->raise_address() : nullptr);
    std::string message = failure.what();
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
