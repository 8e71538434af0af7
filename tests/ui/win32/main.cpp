// win32_backend_test [GoogleTest flags]
//
// The run takes a Wine virtual desktop of its own (support/win32/own_desktop.h).
//
// Started with --show-command, it only exits with the start-up show command
// the window system reports (255 for none): the test of that starts a copy.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/win32/own_desktop.h"

#include "ui/win32/win32_window_system.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--show-command") == 0) {
        ui::win32::Win32WindowSystem window_system;
        int command = window_system.startup_show_command();
        return command < 0 ? 255 : command;
    }
    testing::InitGoogleTest(&argc, argv);
    std::wstring desktop = L"filechat_win32_backend_" + std::to_wstring(GetCurrentProcessId());
    if (!test_support::take_own_desktop(desktop)) {
        std::fprintf(stderr, "win32_backend_test: no desktop of its own (error %lu)\n", GetLastError());
        test_support::forget_own_desktop(desktop);
        return 2;
    }
    int result = RUN_ALL_TESTS();
    test_support::forget_own_desktop(desktop);
    return result;
}
