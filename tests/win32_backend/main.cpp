// win32_backend_test [GoogleTest flags]
//
// The run takes a Wine virtual desktop of its own: on Xvfb without a window
// manager, activation on the X root follows X focus events, while on a
// virtual desktop it stays inside Wine and is the same every time, and no
// other program on the display can take the activation from the tests. Wine
// makes a named desktop a virtual one when its size is set under
// HKCU\Software\Wine\Explorer\Desktops; only this run's name is set, and
// removed again at the end.
//
// Started with --show-command, it only exits with the start-up show command
// the window system reports (255 for none): the test of that starts a copy.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ui/win32/win32_window_system.h"

namespace {

const wchar_t desktops_key[] = L"Software\\Wine\\Explorer\\Desktops";

bool take_own_desktop(const std::wstring& name) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, desktops_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const wchar_t size[] = L"1024x768";
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(size), sizeof size);
    RegCloseKey(key);
    HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    return desktop != nullptr && SetThreadDesktop(desktop);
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
    if (argc == 2 && std::strcmp(argv[1], "--show-command") == 0) {
        ui::win32::Win32WindowSystem window_system;
        int command = window_system.startup_show_command();
        return command < 0 ? 255 : command;
    }
    testing::InitGoogleTest(&argc, argv);
    std::wstring desktop = L"filechat_win32_backend_" + std::to_wstring(GetCurrentProcessId());
    if (!take_own_desktop(desktop)) {
        std::fprintf(stderr, "win32_backend_test: no desktop of its own (error %lu)\n", GetLastError());
        forget_own_desktop(desktop);
        return 2;
    }
    int result = RUN_ALL_TESTS();
    forget_own_desktop(desktop);
    return result;
}
