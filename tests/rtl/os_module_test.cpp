/*
 * Checks that rtl::module_address turns a code address into the file name of the module holding it
 * and the offset from where that module is loaded. The expected values come separately from the
 * platform's loader. One test uses a function of the program itself and compares with
 * this_program(); the other looks up a system library function by name and compares with that
 * library.
 */
#include "rtl/os_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string without_directory(const std::string& path) {
    // Both separators count, so "a/b\c" gives "c"; a path without one comes back whole.
    std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

__attribute__((noinline)) void function_of_this_program() {}

// The file name of this program and the address where it starts in memory.
struct Program {
    std::string name;
    std::uintptr_t start;
};

Program this_program() {
#ifdef _WIN32
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return {without_directory(path), reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr))};
#else
    Program program{};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            // The first object is the program itself.
            auto* p = static_cast<Program*>(data);
            // dlpi_addr is what gets added to each p_vaddr, not always the start: in a program
            // linked at a fixed address it is 0, and a lowest p_vaddr of 0x400000 is then the
            // start itself.
            std::uintptr_t lowest = UINTPTR_MAX;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                    lowest = std::min<std::uintptr_t>(lowest, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            p->start = lowest;
            // Nonzero ends the walk, so no later library overwrites the start.
            return 1;
        },
        &program);
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the returned length; a
    // failure (-1) leaves the name empty.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    program.name = without_directory(std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0));
    return program;
#endif
}

TEST(ModuleAddress, NamesThisProgramAndTheOffsetFromItsStart) {
    auto address = reinterpret_cast<const void*>(&function_of_this_program);
    rtl::ModuleAddress where = rtl::module_address(address);
    Program program = this_program();
    EXPECT_EQ(where.module_name, program.name);
    EXPECT_EQ(where.offset, reinterpret_cast<std::uintptr_t>(address) - program.start);
}

TEST(ModuleAddress, NamesTheSystemLibraryACallLeadsInto) {
#ifdef _WIN32
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto address = reinterpret_cast<const void*>(GetProcAddress(kernel, "CreateFileA"));
    rtl::ModuleAddress where = rtl::module_address(address);
    EXPECT_EQ(lower(where.module_name), "kernel32.dll");
    EXPECT_EQ(where.offset, reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(kernel));
#else
    // Through the library's own handle: a sanitizer may put its own write() first.
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    const void* address = dlsym(libc, "write");
    // This gives back only the reference taken above; the running program still holds libc, so the
    // address stays valid.
    dlclose(libc);
    ASSERT_NE(address, nullptr);
    rtl::ModuleAddress where = rtl::module_address(address);
    EXPECT_EQ(lower(where.module_name).rfind("libc.so", 0), 0u) << where.module_name;
    // 64 MiB, as a bound in place of the exact start.
    EXPECT_LT(where.offset, std::uintptr_t{64} << 20) << "not relative to the library's start";
#endif
}

}  // namespace
