// filechat_e2e <path of filechat.exe> [GoogleTest flags]
//
// The path may be a Windows path or, as CTest hands it over under Wine, a
// Unix one; Wine's kernel32 turns the latter into the drive path it maps to.
//
// The run takes a desktop of its own. Under Xvfb there is no window manager,
// and Wine's windows on the X root then follow X focus events that Wine
// itself provokes and that arrive late: once a copy's report had been
// answered, its form took the activation back from the harness's window that
// had been brought to the front after it. A Wine virtual desktop keeps
// activation inside Wine, where it is the same every time. Wine makes a named
// desktop a virtual one (a single X window run by its explorer.exe) when the
// size of that name is set under HKCU\Software\Wine\Explorer\Desktops, so the
// run sets it for its own name only and leaves the prefix's default desktop
// alone. A desktop of its own also has its own foreground window: runs in
// parallel, and other programs on the display, cannot take the activation
// from the copies.
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "win32_e2e/harness.h"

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

const wchar_t desktops_key[] = L"Software\\Wine\\Explorer\\Desktops";

// Moves this thread onto a virtual desktop of its own; false when it cannot.
bool take_own_desktop(const std::wstring& name) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, desktops_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const wchar_t size[] = L"1024x768";
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(size), sizeof size);
    RegCloseKey(key);
    HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    return desktop && SetThreadDesktop(desktop);
}

void forget_own_desktop(const std::wstring& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, desktops_key, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, name.c_str());
        RegCloseKey(key);
    }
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
    if (!take_own_desktop(desktop)) {
        std::fprintf(stderr, "filechat_e2e: no desktop of its own (error %lu)\n", GetLastError());
        forget_own_desktop(desktop);
        return 2;
    }
    e2e::set_desktop_name(desktop);
    int result = RUN_ALL_TESTS();
    forget_own_desktop(desktop);
    return result;
}
