// Which module a code address belongs to, for the last-resort report.
#pragma once

#include <cstdint>
#include <string>

namespace rtl {

struct ModuleAddress {
    std::string module_name;  // file name without its directory
    std::uintptr_t offset = 0;  // the address relative to the module's start
};

ModuleAddress module_address(const void* address);

}  // namespace rtl
