#include "rtl/os_module.h"

#include <windows.h>

#include <vector>

namespace rtl {

namespace {

// The file name of a module, in UTF-8, with its directory.
std::string module_path(HMODULE module) {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);  // truncated: try again with room for a long path
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

}  // namespace

ModuleAddress module_address(const void* address) {
    ModuleAddress result;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        result.offset = reinterpret_cast<std::uintptr_t>(address);
        return result;
    }
    std::string path = module_path(module);
    std::size_t separator = path.find_last_of("\\/");
    result.module_name = separator == std::string::npos ? path : path.substr(separator + 1);
    result.offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
    return result;
}

}  // namespace rtl
