// Driving real copies of filechat.exe from the outside, as a person and a
// peer program would: start them with a show command in a folder of their
// own, put text in the box, press the button, move the activation away and
// back, minimize, restore, close, answer failure reports, and hold "bufer"
// the way another program might.
//
// Every wait here is a poll with a deadline; nothing sleeps to synchronise.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/poll.h"
#include "support/win32/pump.h"

namespace e2e {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// How long the harness waits for what a copy does at once (a window shown, a
// report opened, a process ended), and for what a poll tick does (one tick
// is due within a second): both the bound of every wait for an event, which
// a loaded machine still meets.
inline constexpr Millis prompt_bound = test_support::event_bound;
inline constexpr Millis tick_bound = test_support::event_bound;

// Waits on a condition with this thread's own window messages delivered
// meanwhile (support/win32/pump.h).
using test_support::pump_until;
// Watches cond for the whole period; returns false as soon as it fails.
bool holds_throughout(const std::function<bool()>& cond, Millis period);

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

// A folder of its own for one scenario, made empty when it is made.
class Folder {
public:
    explicit Folder(const std::string& name);
    // The same under another folder (a drive of its own, "T:").
    Folder(const std::string& name, const std::wstring& under);
    // The running test's: named for its suite and name (under that folder).
    static Folder for_this_test();
    static Folder for_this_test(const std::wstring& under);
    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

    // The bytes of "bufer", or nothing when there is no such file.
    std::optional<std::string> exchange_bytes() const;
    // Replaces the contents of "bufer" as a peer would; true once done.
    bool write_exchange(const std::string& bytes) const;

private:
    std::wstring path_;
};

// A top-level window of the harness's own, to take the activation away from
// the copies as another program would.
class OwnWindow {
public:
    OwnWindow();
    ~OwnWindow();
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;

    HWND handle() const { return hwnd_; }
    // Brings this window to the front; true once it is the foreground window.
    bool activate();

private:
    HWND hwnd_ = nullptr;
};

// Another program's open of "bufer", held until release() or the end of the
// object.
class PeerHold {
public:
    PeerHold(const Folder& folder, DWORD access, DWORD share);
    ~PeerHold() { release(); }
    PeerHold(const PeerHold&) = delete;
    PeerHold& operator=(const PeerHold&) = delete;

    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    DWORD open_error() const { return error_; }
    void release();

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DWORD error_ = 0;
};

// A failure report of a copy: a "#32770" dialog owned by its application window.
struct Report {
    HWND dialog = nullptr;
    std::string caption;  // UTF-8
    std::string text;     // UTF-8
};

// Start-up show commands.
inline constexpr WORD show_normal = SW_SHOWNORMAL;             // 1
inline constexpr WORD show_maximized = SW_SHOWMAXIMIZED;       // 3
inline constexpr WORD show_minimized = SW_SHOWMINNOACTIVE;     // 7

// One running copy of filechat.exe.
class Copy {
public:
    // Starts the program with that start-up show command and the folder as
    // its working directory.
    Copy(const std::wstring& exe, const Folder& folder, WORD show_command);
    // A copy still running at the end of a scenario is killed, so a failed
    // scenario leaves nothing behind.
    ~Copy();
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    bool started() const { return process_ != nullptr; }
    DWORD start_error() const { return start_error_; }

    // --- its windows (found anew on each call; null while missing) ---
    HWND application_window() const;
    HWND form() const;
    HWND edit() const;
    HWND button1() const;
    HWND button2() const;
    // Waits until the windows exist and the form is on the screen.
    bool wait_until_shown(Millis bound = prompt_bound) const;
    // Waits until the edit box exists (the form is built, shown or not).
    bool wait_until_built(Millis bound = prompt_bound) const;

    // --- what a person sees ---
    std::optional<std::string> box_text() const;  // bytes of the ANSI code page
    bool box_shows(const std::string& text, Millis bound = tick_bound) const;
    bool form_visible() const;
    bool is_active() const;  // its form is the foreground window
    HWND focus() const;      // the window of the copy that has the keyboard focus

    // --- what a person does ---
    bool put_text(const std::string& text) const;  // WM_SETTEXT, ANSI
    void click_button1() const;                    // BM_CLICK
    // A keystroke to the window that has the focus (WM_KEYDOWN, WM_KEYUP).
    void press_key(WORD virtual_key) const;
    bool activate() const;  // brings the form to the front; true once it is
    void minimize() const;  // the form's minimize box
    void restore() const;   // the taskbar entry, at the application window
    void close() const;     // the form's close box (WM_CLOSE)
    void close_by_system_menu() const;  // SC_CLOSE to the form
    void close_from_taskbar() const;    // SC_CLOSE to the application window

    // --- failure reports ---
    std::vector<Report> reports() const;
    // Every dialog of the process, reports or not, with its owner: for the
    // message of a failed wait.
    std::string describe_dialogs() const;
    std::optional<Report> wait_for_report(Millis bound = prompt_bound) const;
    // Presses OK on the report and waits until it is gone.
    bool press_ok(const Report& report) const;
    // Answers every report until none has been open for a little while;
    // returns the reports answered.
    std::vector<Report> answer_all_reports(Millis quiet = 1500ms) const;

    // --- the end ---
    std::optional<DWORD> wait_for_exit(Millis bound = prompt_bound) const;
    // The most memory it has held so far (peak working set, bytes), or 0.
    SIZE_T peak_memory() const;
    DWORD pid() const { return pid_; }

private:
    HWND top_level(const wchar_t* class_name) const;
    HWND control(int id, const wchar_t* class_name) const;

    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    DWORD start_error_ = 0;
};

// A console program run in the folder with an empty standard input, its
// standard output and error taken apart. One still running at the end of
// the object is killed.
class CommandRun {
public:
    CommandRun(const Folder& folder, const std::wstring& command_line);
    ~CommandRun();
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;

    struct Result {
        DWORD exit_code = 0;
        std::string out, err;
    };
    // Its end within the bound, with all it wrote; nothing when it could not
    // start or did not end.
    std::optional<Result> finish(Millis bound = prompt_bound);
    // What it has written so far, while it runs.
    const Result& so_far();

private:
    HANDLE process_ = nullptr;
    HANDLE out_ = nullptr, err_ = nullptr;
    bool pipes_open_ = true;
    Result result_;
};

// Runs a console command of the system ("cmd /c ...") in the folder and gives
// its standard output and error, or nothing when it could not run or did not end.
std::optional<std::string> run_command(const Folder& folder, const std::wstring& command_line,
                                       Millis bound = prompt_bound);

// The small disk that small_disk.sh maps as a drive ("T:"), named by
// FILECHAT_SMALL_DISK; empty when there is none.
std::wstring small_disk();
// Takes every block still free on the drive, with a file "filler" at its
// root; gives them back.
void fill_drive(const std::wstring& drive);
void free_drive(const std::wstring& drive);

// The command line's start for filechat-cli.exe, built beside the program
// under test: its path quoted, and a space.
std::wstring tool_command();

// The application title that a program file of that name shows: the name
// without its folder and without everything from its first "." on, every
// character after the first in lower case.
std::string application_title(const std::wstring& program_file);

// The program under test, as given on the command line.
const std::wstring& program_path();
void set_program_path(const std::wstring& path);
// The desktop on which the copies are started (the harness's own); empty for
// the one this process was started on.
const std::wstring& desktop_name();
void set_desktop_name(const std::wstring& name);

}  // namespace e2e
