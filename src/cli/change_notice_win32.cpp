#include "cli/change_notice.h"

#include <windows.h>

namespace cli {

namespace {

HANDLE stop_event = nullptr;

// Runs on a thread of its own: Ctrl+C, Ctrl+Break, the console closed, the
// user logging off or the system shutting down.
BOOL WINAPI on_console_event(DWORD) {
    SetEvent(stop_event);
    return TRUE;
}

}  // namespace

ChangeNotice::ChangeNotice(std::string folder) : folder_(std::move(folder)) {
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    start_watching();
}

void ChangeNotice::start_watching() {
    // Without a notification (the folder can't give one) the tool still looks each second.
    HANDLE notice = FindFirstChangeNotificationA(
        folder_.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    handle_ = notice == INVALID_HANDLE_VALUE ? nullptr : notice;
}

void ChangeNotice::watch_again(std::string folder) {
    folder_ = std::move(folder);
    if (handle_ != nullptr) FindCloseChangeNotification(handle_);
    start_watching();
}

ChangeNotice::~ChangeNotice() {
    if (handle_ != nullptr) FindCloseChangeNotification(handle_);
    SetConsoleCtrlHandler(on_console_event, FALSE);
}

ChangeNotice::Woke ChangeNotice::wait(std::chrono::milliseconds limit) {
    HANDLE handles[2] = {stop_event, handle_};
    DWORD count = handle_ != nullptr ? 2 : 1;
    DWORD woke = WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(limit.count()));
    if (woke == WAIT_OBJECT_0) return Woke::stop;
    if (woke == WAIT_OBJECT_0 + 1) {
        FindNextChangeNotification(handle_);
        return Woke::changed;
    }
    return Woke::timed_out;
}

}  // namespace cli
