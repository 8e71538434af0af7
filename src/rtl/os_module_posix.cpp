#include "rtl/os_module.h"

#include <dlfcn.h>

namespace rtl {

namespace {
std::string without_directory(const char* path) {
    std::string name(path);
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}
}  // namespace

ModuleAddress module_address(const void* address) {
    ModuleAddress result;
    Dl_info info{};
    // dladdr() takes a pointer to object; a code address is fine on the
    // systems that have it.
    if (::dladdr(const_cast<void*>(address), &info) == 0 || info.dli_fbase == nullptr) {
        result.offset = reinterpret_cast<std::uintptr_t>(address);
        return result;
    }
    if (info.dli_fname != nullptr) result.module_name = without_directory(info.dli_fname);
    result.offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return result;
}

}  // namespace rtl
