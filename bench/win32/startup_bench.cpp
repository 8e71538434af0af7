// The Windows program's start-up against a bare Win32 program with the same
// window (bare_window.cpp), all run here, under Wine or Windows: from the
// process's creation to its window with the caption being visible, each in a
// folder of its own holding a "bufer". The bare program with the window
// program's manifest is the baseline; the plain one, without the visual
// style's controls, is shown for what they cost. Each round starts all, in
// an order of its own; the medians' ratios and their noise are the figures
// (verdict.h).
//
//   startup_bench PROGRAM BARE_PROGRAM PLAIN_BARE_PROGRAM [ROUNDS]     (default 30)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "verdict.h"

namespace {

const wchar_t caption[] = L"\u0422\u0435\u043d\u0432\u0438\u0440\u0430_\u041f\u0440\u0438\u043b\u043e\u0436\u0435\u043d\u0438\u0435_1";

struct Search {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK look(HWND hwnd, LPARAM lparam) {
    auto* search = reinterpret_cast<Search*>(lparam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t text[64] = {};
    if (pid == search->pid && IsWindowVisible(hwnd) && GetWindowTextW(hwnd, text, 64) > 0 &&
        std::wstring(text) == caption) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

double now_ms() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER at;
    QueryPerformanceCounter(&at);
    return static_cast<double>(at.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::wstring wide(const char* text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// A folder of its own under the temporary folder, holding "bufer".
std::wstring fresh_folder(int round, int side) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + L"filechat-startup-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(round) + L"-" + std::to_wstring(side);
    CreateDirectoryW(folder.c_str(), nullptr);
    HANDLE file = CreateFileW((folder + L"\\bufer").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, "hello\r\n", 7, &written, nullptr);
    CloseHandle(file);
    return folder;
}

void remove_folder(const std::wstring& folder) {
    DeleteFileW((folder + L"\\bufer").c_str());
    RemoveDirectoryW(folder.c_str());
}

// Milliseconds to the visible window, or a negative number when it failed.
double start_once(const std::wstring& program, const std::wstring& folder) {
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    double started = now_ms();
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process))
        return -1;
    Search search{process.dwProcessId, nullptr};
    double shown = -1;
    while (now_ms() - started < 20000) {
        EnumWindows(look, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            shown = now_ms() - started;
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    if (search.found != nullptr) PostMessageW(search.found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
        shown = -1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PROGRAM BARE_PROGRAM PLAIN_BARE_PROGRAM [ROUNDS]\n", argv[0]);
        return 2;
    }
    int rounds = argc > 4 ? std::atoi(argv[4]) : 30;
    const std::wstring programs[3] = {wide(argv[1]), wide(argv[2]), wide(argv[3])};
    std::vector<double> times[3];
    std::vector<int> order = {0, 1, 2};
    std::mt19937 random(3);
    for (int round = -1; round < rounds; ++round) {  // round -1 warms the system's caches up
        std::shuffle(order.begin(), order.end(), random);
        for (int side : order) {
            std::wstring folder = fresh_folder(round, side);
            double ms = start_once(programs[side], folder);
            remove_folder(folder);
            if (ms < 0) {
                std::fprintf(stderr, "startup_bench: %s showed no window within 20 s or did not end\n", argv[1 + side]);
                return 1;
            }
            if (round >= 0) times[side].push_back(ms);
        }
    }
    std::printf("start-up to the visible window, %d rounds:\n", rounds);
    bench_support::report_figure("Win32 start-up (Wine) / bare Win32", times[0], times[1], "ms", 1.1);
    bench_support::report_figure("Win32 start-up (Wine) / plain bare Win32", times[0], times[2], "ms", 0);
    return 0;
}
