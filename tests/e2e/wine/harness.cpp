// The Wine end-to-end harness (harness.h), as its parts come in order:
//   window search     the windows of a process, their classes and texts
//   holds_throughout, widen, narrow
//   Folder            a scenario's folder and its "bufer"
//   OwnWindow         the harness's own window, to take the activation away
//   PeerHold          "bufer" held as a peer program would
//   Copy              a running filechat.exe: its windows, box, focus, keys,
//                     activation, reports, memory and exit
//   CommandRun        another program run in the folder, its output on pipes
//   small disk        the drive small_disk.sh maps, filled and freed
//   application_title the title a program file name gives
#include "harness.h"

#include <psapi.h>

#include <algorithm>
#include <cwctype>

#include <gtest/gtest.h>

#include "rtl/unicode.h"
#include "support/win32/process.h"

namespace e2e {

namespace {

// A copy that does not answer a sent message within this bound counts as hung.
constexpr UINT send_bound_ms = 5000;

// The program's windows are found by these class names and control ids, so a change of one in the
// program has to be made here too.
constexpr wchar_t application_class[] = L"filechat.Application";
constexpr wchar_t form_class[] = L"filechat.Form";
constexpr int edit1_id = 101;
constexpr int button1_id = 102;
constexpr int button2_id = 103;
// The static control that carries a message box's text.
constexpr int message_box_text_id = 0xFFFF;

// A static inside the function is built on first use, so the path can be set or read during
// start-up whatever the order of initialisation between source files. The setter writes through
// the returned reference.
std::wstring& stored_program_path() {
    static std::wstring path;
    return path;
}

std::wstring& stored_desktop_name() {
    static std::wstring name;
    return name;
}

// A call that fails gives length 0, hence an empty string, which equals none of the class names
// searched for here.
std::wstring class_of(HWND hwnd) {
    wchar_t name[256] = {};
    int n = GetClassNameW(hwnd, name, 256);
    return std::wstring(name, n > 0 ? static_cast<size_t>(n) : 0);
}

// Windows treats class names without regard to case, so "EDIT" has to match "Edit". The sizes are
// compared first because this form of std::equal reads as many characters from b as a has.
bool same_class(HWND hwnd, const wchar_t* class_name) {
    std::wstring a = class_of(hwnd), b = class_name;
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

DWORD process_of(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

struct WindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

// Returning TRUE keeps the enumeration going; FALSE would end it at this window and lose the rest.
BOOL CALLBACK collect_window(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    if (process_of(hwnd) == search->pid) search->found.push_back(hwnd);
    return TRUE;
}

// EnumWindows calls back before it returns, so the search may live on the stack. It does not
// descend to child windows; controls are reached through GetDlgItem instead.
std::vector<HWND> top_level_windows_of(DWORD pid) {
    WindowSearch search{pid, {}};
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// GetWindowTextW does not fetch the text of a control in another process, so the text is asked for
// by message. The time bound turns a hung copy into nullopt instead of a hung harness.
std::optional<std::wstring> window_text_w(HWND hwnd) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, send_bound_ms,
                             &length))
        return std::nullopt;
    // The spare 16 characters hold the terminator and a little growth between the two messages. A
    // length of 5 gives a buffer of 21, cut back to the 5 characters copied.
    std::wstring buffer(length + 16, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buffer.size(),
                             reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                             send_bound_ms, &copied))
        return std::nullopt;
    buffer.resize(std::min<size_t>(copied, buffer.size()));
    return buffer;
}

}  // namespace

// Looks at the condition about every 20 ms and fails at the first false. The look after the loop
// catches a change during the last wait, and makes a period of zero still one real check.
bool holds_throughout(const std::function<bool()>& cond, Millis period) {
    auto end = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < end) {
        if (!cond()) return false;
        test_support::pump_messages();
        // The wait ends early when input or a message arrives for this thread, so the harness's
        // own window keeps being served by the next pump.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return cond();
}

std::wstring widen(const std::string& utf8) { return rtl::wide(utf8); }

std::string narrow(const std::wstring& wide) { return rtl::utf8(wide); }

// --- Folder ---

namespace {
std::wstring runs_folder() {
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    std::wstring runs = std::wstring(current) + L"\\e2e_runs";
    CreateDirectoryW(runs.c_str(), nullptr);
    return runs;
}
}  // namespace

Folder::Folder(const std::string& name) : Folder(name, runs_folder()) {}

Folder::Folder(const std::string& name, const std::wstring& under) {
    // CreateDirectoryW makes just the last level, so the parent has to exist already. That the
    // folder itself exists is no error here; its contents are cleared below.
    path_ = under + L"\\" + widen(name);
    CreateDirectoryW(path_.c_str(), nullptr);
    // Left over from an earlier run: the folders stay for a look after a failure.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring entry = found.cFileName;
            // In a do-while, continue goes on to the condition, so FindNextFileW still moves to
            // the next entry.
            if (entry == L"." || entry == L"..") continue;
            std::wstring full = path_ + L"\\" + entry;
            // DeleteFileW refuses a read-only file, so a scenario that left one behind would
            // otherwise spoil the next run. Clearing goes one level deep: RemoveDirectoryW takes
            // away empty folders and leaves others in place.
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(full.c_str());
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
}

namespace {
std::string this_test() {
    // There is a current test only while one is running, so folders named this way have to be made
    // from within a test or its fixture.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names, which would be read as path separators:
    // "Disk/Suite.Case/0" becomes "Disk_Suite.Case_0".
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    return name;
}
}  // namespace

// The same test gets the same folder each time, and constructing it clears it. A second call
// within one test therefore empties what the first one holds.
Folder Folder::for_this_test() { return Folder(this_test()); }
Folder Folder::for_this_test(const std::wstring& under) { return Folder(this_test(), under); }

std::optional<std::string> Folder::exchange_bytes() const {
    // A look that takes nothing from anyone: every kind of sharing allowed, so
    // no open of a copy's is refused because the harness is looking. The
    // scenarios look only while no copy is writing.
    HANDLE handle = CreateFileW(file(L"bufer").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that is missing or cannot be opened gives nullopt, while an empty file gives an empty
    // string; scenarios can tell the two apart.
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char block[4096];
    DWORD got = 0;
    while (ReadFile(handle, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    CloseHandle(handle);
    return bytes;
}

bool Folder::write_exchange(const std::string& bytes) const {
    // The new contents go in by a rename, so a copy that polls never finds the
    // file held for writing by the harness (which it would rightly report)
    // unless a scenario holds it on purpose. A rename over a file that a copy
    // is reading at that instant is refused; then it is tried again.
    std::wstring fresh = file(L"bufer.new");
    // CREATE_ALWAYS also takes over a "bufer.new" left by an earlier call whose rename did not go
    // through.
    HANDLE handle = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(handle);
    // A failed or short write, as on a full disk, ends here with "bufer" still as it was.
    if (!ok || written != bytes.size()) return false;
    // Any refusal of the rename is tried again, whatever its cause, so a lasting one uses up the
    // whole of prompt_bound before false comes back.
    return pump_until(
        [&] {
            return MoveFileExW(fresh.c_str(), file(L"bufer").c_str(), MOVEFILE_REPLACE_EXISTING) !=
                   FALSE;
        },
        prompt_bound);
}

// --- OwnWindow ---

OwnWindow::OwnWindow() {
    static const wchar_t class_name[] = L"filechat_e2e.OtherProgram";
    WNDCLASSW wc = {};
    // The window has no behaviour of its own, but its messages arrive on the thread that made it,
    // so that thread has to keep pumping.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    // A class brush may be given as a system colour index plus one; the one keeps index 0 distinct
    // from "no brush".
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);  // fails harmlessly when already registered
    hwnd_ = CreateWindowExW(0, class_name, L"another program", WS_OVERLAPPEDWINDOW, 500, 400, 300,
                            150, nullptr, nullptr, wc.hInstance, nullptr);
}

OwnWindow::~OwnWindow() {
    // DestroyWindow works only on the thread that created the window, so the object has to be
    // destroyed on the thread that constructed it.
    if (hwnd_) DestroyWindow(hwnd_);
}

bool OwnWindow::activate() {
    if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOWNORMAL);
    // SetForegroundWindow may be refused, and the next two calls act on this thread's own input
    // state. The result is therefore taken from GetForegroundWindow and not from what these calls
    // return.
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
    SetFocus(hwnd_);
    return pump_until([&] { return GetForegroundWindow() == hwnd_; }, prompt_bound);
}

// --- PeerHold ---

PeerHold::PeerHold(const Folder& folder, DWORD access, DWORD share) {
    // OPEN_EXISTING means "bufer" has to be there before it can be held; otherwise error_ tells
    // why the hold failed. With share 0 other opens for reading or writing are refused until
    // release(); FILE_SHARE_READ still lets readers in.
    handle_ = CreateFileW(folder.file(L"bufer").c_str(), access, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) error_ = GetLastError();
}

void PeerHold::release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    // Resetting the handle makes a second release() do nothing instead of closing a handle value
    // that may by then belong to something else.
    handle_ = INVALID_HANDLE_VALUE;
}

// --- Copy ---

Copy::Copy(const std::wstring& exe, const Folder& folder, WORD show_command) {
    STARTUPINFOW startup = {};
    // Without this flag wShowWindow is ignored and the copy would not see the requested show
    // command.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = show_command;
    // lpDesktop wants a writable string, so a local copy is kept that outlives the start below. An
    // empty name leaves the field null, and the copy then gets the harness's desktop.
    std::wstring desktop = desktop_name();
    if (!desktop.empty()) startup.lpDesktop = desktop.data();
    // The quotes keep a path with spaces in one piece as the program name. The scenario's folder
    // becomes the working directory.
    test_support::StartedProcess started = test_support::start_process(L"\"" + exe + L"\"", startup, folder.path());
    start_error_ = started.error;
    process_ = started.process;
    pid_ = started.pid;
}

Copy::~Copy() {
    if (!process_) return;
    // A copy still running is ended by force. TerminateProcess returns before the process is gone,
    // so the second wait gives it up to 5 seconds to let go of its files before the next scenario
    // uses them.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

// Handles are looked up afresh on each call and not kept, so a window that the copy destroys and
// makes again is still found.
HWND Copy::top_level(const wchar_t* class_name) const {
    for (HWND hwnd : top_level_windows_of(pid_))
        if (same_class(hwnd, class_name)) return hwnd;
    return nullptr;
}

// Both the id and the class have to agree; a control of another kind under the same id counts as
// absent.
HWND Copy::control(int id, const wchar_t* class_name) const {
    HWND f = form();
    if (!f) return nullptr;
    HWND c = GetDlgItem(f, id);
    return c && same_class(c, class_name) ? c : nullptr;
}

HWND Copy::application_window() const { return top_level(application_class); }
HWND Copy::form() const { return top_level(form_class); }
HWND Copy::edit() const { return control(edit1_id, L"Edit"); }
HWND Copy::button1() const { return control(button1_id, L"Button"); }
HWND Copy::button2() const { return control(button2_id, L"Button"); }

// The second button is not part of the condition, so a scenario that needs it has to check
// button2() itself.
bool Copy::wait_until_built(Millis bound) const {
    return pump_until([&] { return application_window() && edit() && button1(); }, bound);
}

bool Copy::wait_until_shown(Millis bound) const {
    // The inner call gets no time of its own, which leaves the outer bound as the one limit of the
    // wait.
    return pump_until([&] { return wait_until_built(0ms) && form_visible(); }, bound);
}

// The ANSI messages are used on purpose: the text comes back as bytes in the code page, to be
// compared byte for byte, where window_text_w would give UTF-16.
std::optional<std::string> Copy::box_text() const {
    HWND e = edit();
    if (!e) return std::nullopt;
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(e, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, send_bound_ms, &length))
        return std::nullopt;
    // Twice the length leaves room for double-byte characters: a length of 10 gives 36 bytes, cut
    // back afterwards to the number copied.
    std::string buffer(length * 2 + 16, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(e, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, send_bound_ms, &copied))
        return std::nullopt;
    buffer.resize(std::min<size_t>(copied, buffer.size()));
    return buffer;
}

bool Copy::box_shows(const std::string& text, Millis bound) const {
    // A nullopt compares unequal to any text, so a box that is not there yet or does not answer
    // simply means another try.
    return pump_until([&] { return box_text() == text; }, bound);
}

bool Copy::form_visible() const {
    HWND f = form();
    // A minimized window still counts as visible to Windows, so IsIconic has to be asked as well.
    return f && IsWindowVisible(f) && !IsIconic(f);
}

bool Copy::is_active() const {
    HWND f = form();
    return f && GetForegroundWindow() == f;
}

// GetFocus knows just the calling thread's windows; GetGUIThreadInfo reads the focus of the copy's
// thread. It needs cbSize filled in first. Null also comes back when no window of that thread has
// the focus.
HWND Copy::focus() const {
    HWND f = form();
    if (!f) return nullptr;
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(f, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

bool Copy::put_text(const std::string& text) const {
    HWND e = edit();
    DWORD_PTR result = 0;
    // The edit control answers TRUE when it took the text, so false covers a missing box, a copy
    // that did not answer in time and a text that was refused.
    return e && SendMessageTimeoutA(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                    SMTO_ABORTIFHUNG, send_bound_ms, &result) &&
           result == TRUE;
}

// Posted, not sent: a press may open a failure report, whose modal loop would
// keep a sent message waiting until the report is answered.
void Copy::click_button1() const { PostMessageW(button1(), BM_CLICK, 0, 0); }

// Needs a window with the focus: PostMessageW with a null target puts the message in the harness's
// own queue. Posted keys pass through the copy's message loop, as real ones do, but leave the
// state of Shift, Ctrl and Alt unchanged.
void Copy::press_key(WORD virtual_key) const {
    HWND target = focus();
    auto scan = static_cast<LPARAM>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    // The low word is the repeat count and the scan code starts at bit 16. For the release, bit 30
    // says the key was down before and bit 31 that it is going up. Enter, scan code 0x1C, gives
    // 0x001C0001 and 0xC01C0001.
    LPARAM down = 1 | (scan << 16);
    LPARAM up = down | (LPARAM{1} << 30) | static_cast<LPARAM>(0x80000000u);
    PostMessageW(target, WM_KEYDOWN, virtual_key, down);
    PostMessageW(target, WM_KEYUP, virtual_key, up);
}

bool Copy::activate() const {
    HWND f = form();
    if (!f) return false;
    SetForegroundWindow(f);
    // The change of activation reaches the copy's thread in its own time, so it is awaited and not
    // read off at once.
    return pump_until([&] { return is_active(); }, prompt_bound);
}

// These commands are posted, so the harness does not wait while the copy acts on them; callers
// have to wait for the effect. Minimizing goes to the form, restoring to the application window.
void Copy::minimize() const { PostMessageW(form(), WM_SYSCOMMAND, SC_MINIMIZE, 0); }
void Copy::restore() const { PostMessageW(application_window(), WM_SYSCOMMAND, SC_RESTORE, 0); }
// The three ways to close take different paths: WM_CLOSE straight to the form, SC_CLOSE to the
// form as a system command, and SC_CLOSE to the application window. A scenario should use the one
// it means to test.
void Copy::close() const { PostMessageW(form(), WM_CLOSE, 0, 0); }
void Copy::close_by_system_menu() const { PostMessageW(form(), WM_SYSCOMMAND, SC_CLOSE, 0); }
void Copy::close_from_taskbar() const {
    PostMessageW(application_window(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

// A report is a visible window of the system's dialog class, #32770, owned by the application
// window. Dialogs with another owner are left out, and without an application window the list is
// empty.
std::vector<Report> Copy::reports() const {
    std::vector<Report> found;
    HWND app = application_window();
    if (!app) return found;
    for (HWND hwnd : top_level_windows_of(pid_)) {
        if (!same_class(hwnd, L"#32770") || !IsWindowVisible(hwnd)) continue;
        if (GetWindow(hwnd, GW_OWNER) != app) continue;
        Report report;
        report.dialog = hwnd;
        wchar_t caption[256] = {};
        // For a top-level window of another process this reads the caption the system keeps and
        // sends no message, so a hung copy cannot block it. The text control below does need the
        // bounded message.
        GetWindowTextW(hwnd, caption, 256);
        report.caption = narrow(caption);
        HWND text = GetDlgItem(hwnd, message_box_text_id);
        // A text that cannot be fetched leaves report.text empty, but the report is still listed.
        if (auto t = text ? window_text_w(text) : std::nullopt) report.text = narrow(*t);
        found.push_back(report);
    }
    return found;
}

// For failure messages: it includes the hidden dialogs and those with other owners that reports()
// passes over, so it can show why an expected report was not found.
std::string Copy::describe_dialogs() const {
    std::string all;
    HWND app = application_window();
    for (HWND hwnd : top_level_windows_of(pid_)) {
        if (!same_class(hwnd, L"#32770")) continue;
        wchar_t caption[256] = {};
        GetWindowTextW(hwnd, caption, 256);
        // The null owner is tested first below, because app and the form may be null too and would
        // then match it.
        HWND owner = GetWindow(hwnd, GW_OWNER);
        all += "[dialog \"" + narrow(caption) + "\"" + (IsWindowVisible(hwnd) ? "" : " hidden") +
               ", owned by " +
               (owner == nullptr ? "nothing"
                : owner == app  ? "the application window"
                : owner == form() ? "the form"
                                  : "another window") +
               "] ";
    }
    return all.empty() ? "no dialog of the process" : all;
}

// When several reports are open, the one that comes first in the enumeration is taken, which need
// not be the oldest.
std::optional<Report> Copy::wait_for_report(Millis bound) const {
    std::optional<Report> report;
    pump_until(
        [&] {
            auto all = reports();
            if (!all.empty()) report = all.front();
            return report.has_value();
        },
        bound);
    return report;
}

bool Copy::press_ok(const Report& report) const {
    HWND ok = GetDlgItem(report.dialog, IDOK);
    if (!ok) return false;
    PostMessageW(ok, BM_CLICK, 0, 0);
    // A report answered while another opened inside its modal loop is hidden
    // at once and destroyed only when that loop gets back to it.
    return pump_until([&] { return !IsWindow(report.dialog) || !IsWindowVisible(report.dialog); },
                      prompt_bound);
}

// Returns once no report has been open for the quiet time, counted from the last answer. With
// quiet at 500 ms, an answer at 0 and another at 300 ms, it ends at about 800 ms. The 60 seconds
// cap a copy that keeps reporting, and a report that cannot be answered ends the loop early.
std::vector<Report> Copy::answer_all_reports(Millis quiet) const {
    std::vector<Report> answered;
    auto last_seen = std::chrono::steady_clock::now();
    auto give_up = last_seen + 60s;
    while (std::chrono::steady_clock::now() < give_up) {
        auto open = reports();
        if (open.empty()) {
            if (std::chrono::steady_clock::now() - last_seen >= quiet) break;
            // A condition that is never met makes this a 20 ms pause that still pumps messages.
            pump_until([] { return false; }, 20ms);
            continue;
        }
        if (!press_ok(open.front())) break;
        answered.push_back(open.front());
        last_seen = std::chrono::steady_clock::now();
    }
    return answered;
}

// The peak covers the copy's life up to now, in bytes, and does not fall when memory is given
// back. Zero means that it could not be read.
SIZE_T Copy::peak_memory() const {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!process_ || !GetProcessMemoryInfo(process_, &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

std::optional<DWORD> Copy::wait_for_exit(Millis bound) const {
    if (!process_) return std::nullopt;
    // The process is polled with a zero wait so that messages are pumped in between. The exit code
    // is read only after the end, since a running process would report STILL_ACTIVE.
    if (!pump_until([&] { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, bound))
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

// --- other programs ---

CommandRun::CommandRun(const Folder& folder, const std::wstring& command_line) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out_write = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_, &out_write, &inherit, 0)) return;
    if (!CreatePipe(&err_, &err_write, &inherit, 0)) {
        CloseHandle(out_write);
        return;
    }
    // Both ends of each pipe were created inheritable. The read ends stay with the harness, so the
    // program must not inherit them.
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_, HANDLE_FLAG_INHERIT, 0);
    // Reading from NUL gives end of file at once, so a program that asks for input does not wait
    // forever.
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup = {};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    process_ = test_support::start_process(command_line, startup, folder.path(), true, CREATE_NO_WINDOW).process;
    // The program has its own copies of the write ends by now. If the harness kept these open,
    // drain() would go on seeing a writer and finish() would run to its bound.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
}

CommandRun::~CommandRun() {
    if (process_) {
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
        CloseHandle(process_);
    }
    for (HANDLE pipe : {out_, err_})
        if (pipe) CloseHandle(pipe);
}

namespace {

// Takes what is in the pipe; false once no writer is left and it is empty.
bool drain(HANDLE pipe, std::string& into) {
    DWORD available = 0;
    // ReadFile on an empty pipe blocks, so it is called only for bytes known to be there. With
    // 1300 waiting it reads 512, 512 and 276.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char block[512];
        DWORD got = 0;
        if (!ReadFile(pipe, block, std::min<DWORD>(available, sizeof block), &got, nullptr)) break;
        into.append(block, got);
    }
    return PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
}

}  // namespace

const CommandRun::Result& CommandRun::so_far() {
    if (process_) {
        pipes_open_ = drain(out_, result_.out);
        // drain() stands on the left so that it runs every time; the other way round, an open
        // output pipe would short-circuit it and the error pipe could fill up and stall the
        // program.
        pipes_open_ = drain(err_, result_.err) || pipes_open_;
    }
    return result_;
}

// The end of the process is not enough: its last output may still be in the pipes, and a child of
// its own may hold them open. Draining on each try also keeps a talkative program from blocking on
// a full pipe before it can exit.
std::optional<CommandRun::Result> CommandRun::finish(Millis bound) {
    if (!process_) return std::nullopt;
    bool ended = pump_until(
        [&] {
            so_far();
            return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0 && !pipes_open_;
        },
        bound);
    if (!ended) return std::nullopt;
    GetExitCodeProcess(process_, &result_.exit_code);
    return result_;
}

std::optional<std::string> run_command(const Folder& folder, const std::wstring& command_line,
                                       Millis bound) {
    // The temporary lasts to the end of this statement, and its destructor terminates a program
    // that overran the bound.
    auto result = CommandRun(folder, command_line).finish(bound);
    if (!result) return std::nullopt;
    // The error output follows the whole of the standard output, so the order in which the two
    // were written is lost, as is the exit code.
    return result->out + result->err;
}

std::wstring small_disk() {
    wchar_t drive[64] = {};
    DWORD n = GetEnvironmentVariableW(L"FILECHAT_SMALL_DISK", drive, 64);
    // The call returns 0 when the variable is not set and the size needed, at least 64 here, when
    // the value does not fit. Both give an empty string, meaning no small disk.
    return n > 0 && n < 64 ? std::wstring(drive, n) : std::wstring();
}

void fill_drive(const std::wstring& drive) {
    // OPEN_ALWAYS with the move to the end lets a second call add to an existing filler, taking up
    // room freed since the first. The file stays until free_drive() deletes it.
    HANDLE filler = CreateFileW((drive + L"\\filler").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    SetFilePointer(filler, 0, nullptr, FILE_END);
    char block[512] = {};
    DWORD written = 0;
    while (WriteFile(filler, block, sizeof block, &written, nullptr) && written == sizeof block) {
    }
    CloseHandle(filler);
}

void free_drive(const std::wstring& drive) { DeleteFileW((drive + L"\\filler").c_str()); }

std::wstring tool_command() {
    const std::wstring& program = program_path();
    // The command-line tool is expected beside the program, so set_program_path() has to come
    // first. A path without a separator gives npos + 1, which is 0, and so the bare file name. The
    // trailing space lets callers append arguments directly.
    return L"\"" + program.substr(0, program.find_last_of(L"\\/") + 1) + L"filechat-cli.exe\" ";
}

// Takes the name up to its first dot, keeps the first letter as it is and lowers the rest:
// "C:\T\MyCHAT.v2.exe" gives "Mychat". A name without a dot is used whole.
std::string application_title(const std::wstring& program_file) {
    std::wstring name = program_file.substr(program_file.find_last_of(L"\\/") + 1);
    name = name.substr(0, name.find(L'.'));
    if (name.size() > 1) CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
    return narrow(name);
}

const std::wstring& program_path() { return stored_program_path(); }
void set_program_path(const std::wstring& path) { stored_program_path() = path; }
// An empty name, the state before any set_desktop_name(), is what makes Copy leave the desktop
// unspecified.
const std::wstring& desktop_name() { return stored_desktop_name(); }
void set_desktop_name(const std::wstring& name) { stored_desktop_name() = name; }

}  // namespace e2e
