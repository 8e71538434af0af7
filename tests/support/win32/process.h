// Starting a program from a test (Windows): the one place that calls
// CreateProcess, for the exchange's stress workers, the backend's start-up
// show command, and the Wine harness's copies and command runs.
#pragma once

#include <windows.h>

#include <string>

namespace test_support {

struct StartedProcess {
    HANDLE process = nullptr;  // the caller's to close; null when it did not start
    DWORD pid = 0;
    DWORD error = 0;  // GetLastError() of a start that failed
};

// Starts the command line (the program first, quoted) with the start-up
// information given (its size is set here), in the folder (empty: this
// process's own), the handles marked inheritable passed on when asked.
inline StartedProcess start_process(const std::wstring& command_line, STARTUPINFOW startup = {},
                                    const std::wstring& folder = {}, bool inherit_handles = false,
                                    DWORD creation_flags = 0) {
    startup.cb = sizeof startup;
    std::wstring line = command_line;  // CreateProcessW may write into it
    PROCESS_INFORMATION info = {};
    StartedProcess started;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit_handles ? TRUE : FALSE, creation_flags,
                        nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        started.error = GetLastError();
        return started;
    }
    CloseHandle(info.hThread);
    started.process = info.hProcess;
    started.pid = info.dwProcessId;
    return started;
}

}  // namespace test_support
