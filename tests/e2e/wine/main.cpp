// filechat_e2e <path of filechat.exe> [GoogleTest flags]
//
// The path may be a Windows path or, as CTest hands it over under Wine, a
// Unix one; Wine's kernel32 turns the latter into the drive path it maps to.
//
// The run takes a Wine virtual desktop of its own (support/win32/own_desktop.h):
// without one, once a copy's report had been answered, its form took the
// activation back from the harness's window brought to the front after it.
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/win32/own_desktop.h"

#include "harness.h"

namespace {

std::wstring windows_path(const char* given) {
    if (given[0] == '/') {
        using ToDos = WCHAR*(CDECL*)(const char*);
        auto to_dos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
        if (to_dos) {
            if (WCHAR* dos = to_dos(given)) {
                std::wstring path = dos;
                HeapFree(GetProcessHeap(), 0, dos);
                return path;
            }
        }
    }
    int n = MultiByteToWideChar(CP_ACP, 0, given, -1, nullptr, 0);
    std::wstring path(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, given, -1, path.data(), n);
    path.resize(path.size() - 1);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: filechat_e2e <path of filechat.exe> [GoogleTest flags]\n");
        return 2;
    }
    std::wstring program = windows_path(argv[1]);
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "filechat_e2e: no program at %s\n", argv[1]);
        return 2;
    }
    e2e::set_program_path(program);

    std::wstring desktop = L"filechat_e2e_" + std::to_wstring(GetCurrentProcessId());
    if (!test_support::take_own_desktop(desktop)) {
        std::fprintf(stderr, "filechat_e2e: no desktop of its own (error %lu)\n", GetLastError());
        test_support::forget_own_desktop(desktop);
        return 2;
    }
    e2e::set_desktop_name(desktop);
    int result = RUN_ALL_TESTS();
    test_support::forget_own_desktop(desktop);
    return result;
}
