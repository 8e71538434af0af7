/*
 * Turns a code address into a module's file name and an offset from its start, which stays the
 * same wherever the module is loaded.
 */
#include "rtl/os_module.h"

#include <windows.h>

#include <vector>

#include "rtl/unicode.h"

namespace rtl {

namespace {

// The file name of a module, in UTF-8, with its directory.
std::string module_path(HMODULE module) {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A cut-off path returns the whole buffer size, so only a smaller n is complete: 259
        // characters fit in 260, a longer path is retried with 520.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);  // truncated: try again with room for a long path
    }
    return utf8({path.data(), path.size()});
}

}  // namespace

ModuleAddress module_address(const void* address) {
    ModuleAddress result;
    HMODULE module = nullptr;
    // The module's reference count is left alone, so the handle needs no release; on failure the
    // name stays empty.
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
