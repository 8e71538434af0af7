#include "rtl/ending_signals.h"

#include <windows.h>

namespace rtl {

namespace {

// What the system's own handler ends a program with at Ctrl+C or Ctrl+Break.
constexpr UINT control_c_exit = 0xC000013A;

SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE released = CONDITION_VARIABLE_INIT;
int holders = 0;           // under the lock, as is the one below
bool interrupted = false;  // a Ctrl+C or Ctrl+Break came during the hold

// Whether the program was linked to run in a console.
bool console_program() {
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

BOOL WINAPI on_console_event(DWORD event) { return take_console_event(event) ? TRUE : FALSE; }

// Put in place once and left there: outside a hold it passes every event on.
// (Taking it away again would wait on the system's lock of the handlers,
// which the system may hold while a handler waits for the release.)
void put_handler_in_place() {
    static const bool in_place = console_program() && SetConsoleCtrlHandler(on_console_event, TRUE);
    (void)in_place;
}

}  // namespace

bool take_console_event(unsigned long event) {
    AcquireSRWLockExclusive(&lock);
    bool taken = false;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // A second one during the same hold ends the program at once.
        taken = holders > 0 && !interrupted;
        if (taken) interrupted = true;
    } else {
        // The console's close, a logoff or a shutdown: the system ends the
        // program when the handlers return, so they return after the close.
        while (holders > 0) SleepConditionVariableSRW(&released, &lock, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&lock);
    return taken;
}

void hold_ending_signals() {
    put_handler_in_place();
    AcquireSRWLockExclusive(&lock);
    if (holders++ == 0) interrupted = false;
    ReleaseSRWLockExclusive(&lock);
}

void release_ending_signals() {
    AcquireSRWLockExclusive(&lock);
    bool last = holders > 0 && --holders == 0;
    bool end = last && interrupted;
    ReleaseSRWLockExclusive(&lock);
    if (!last) return;
    WakeAllConditionVariable(&released);
    if (end) ExitProcess(control_c_exit);
}

}  // namespace rtl
