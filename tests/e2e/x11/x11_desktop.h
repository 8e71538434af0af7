// A bare X desktop for end-to-end tests: an Xvfb of our own (or the display
// we were given), the program's processes, their windows as the X server sees
// them, and a person's hands through xdotool.
//
// There is no window manager unless a test starts one: a window is placed
// where the program asks, a window with the X input focus is the active one
// (Qt takes the focus as the activation), and a close request is the
// WM_DELETE_WINDOW message a window manager would send for the close box.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/poll.h"
#include "support/process.h"
#include "support/xvfb.h"

using Display = struct _XDisplay;

namespace test_support {

class X11Desktop {
public:
    // Starts an Xvfb of its own when there is one, else uses $DISPLAY.
    X11Desktop();
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // Empty when no display could be had.
    const std::string& display_name() const { return name_; }
    bool ok() const { return display_ != nullptr; }

    struct Window {
        unsigned long id = 0;
        pid_t pid = 0;
        std::string title;  // _NET_WM_NAME
        bool mapped = false;
    };
    // The top-level windows, as the X server lists them.
    std::vector<Window> windows();
    // The mapped window of the process with that title, once there is one.
    std::optional<Window> wait_for_window(pid_t pid, const std::string& title,
                                          std::chrono::milliseconds limit = test_support::event_bound);

    // From now on the server tells us of every top-level window it maps.
    void watch_maps();
    // The moment the server mapped a window of the process with that title,
    // told since watch_maps(); nothing when none was within the limit.
    std::optional<std::chrono::steady_clock::time_point> wait_for_map(pid_t pid, const std::string& title,
                                                                       std::chrono::milliseconds limit);

    // Starts a window manager (openbox) on the display and waits until it
    // manages windows; false when there is none to be had. From then on the
    // windows that windows() lists are the programs' own, in their frames.
    bool start_window_manager();
    // Whether the window asks for the user's attention: the urgency hint of
    // its WM_HINTS, or _NET_WM_STATE_DEMANDS_ATTENTION in its state.
    bool demands_attention(unsigned long window);

    // Properties of a window.
    std::pair<std::string, std::string> wm_class(unsigned long window);
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry geometry(unsigned long window);
    // The minimum and maximum size the window asks the window manager for.
    std::pair<Geometry, Geometry> size_hints(unsigned long window);
    bool has_icon(unsigned long window);
    unsigned long focus();

    // What a window manager does for the close box.
    void request_close(unsigned long window);
    // What a window manager does to tell a hung program: a _NET_WM_PING to
    // the window; true once the program sent it back within the limit, which
    // it does only while its event loop runs.
    bool answers_ping(unsigned long window, std::chrono::milliseconds limit = std::chrono::seconds(2));
    // Whether the window answers every ping sent one after the other for the
    // whole period.
    bool answers_pings_throughout(unsigned long window, std::chrono::milliseconds period);
    // Gives the keyboard focus to no window: a program's windows are then
    // all inactive, as when a person works in another program.
    void focus_nothing();

    // Gives the keyboard a key for each character of the text that it has
    // none for, as a person's second layout would: xdotool then types them
    // without remapping a key under the program's feet.
    void add_keys_for(const std::string& utf8);

    // xdotool with these arguments, on this display; true when it succeeded.
    bool xdotool(const std::vector<std::string>& args);

private:
    pid_t pid_of(unsigned long window);
    std::string atom_text(unsigned long window, const char* property, const char* type);
    void add_clients(unsigned long window, int depth, std::vector<Window>& result);

    std::string name_;
    Xvfb server_;  // ends after the destructor has closed the display
    pid_t window_manager_ = 0;
    Display* display_ = nullptr;
};

// A child process in the current directory, with the display and without
// any Qt platform the test itself runs on.
class Process {
public:
    Process(const std::string& path, const std::string& display);
    // A command line: the program and its arguments.
    Process(const std::vector<std::string>& command, const std::string& display);
    // The program with its address space capped at that many bytes (through
    // prlimit, which sets the limit on itself and then becomes the program).
    static std::unique_ptr<Process> with_address_space_limit(const std::string& path, const std::string& display,
                                                             long long bytes);
    ~Process();  // kills it if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Its exit code once it has ended within the limit, and the most memory
    // it held (peak resident set, KiB).
    std::optional<int> wait_exit(std::chrono::milliseconds limit, long* peak_rss_kib = nullptr);
    // A figure of /proc/<pid>/status in KiB while it runs ("VmHWM", "VmPeak"),
    // or -1.
    long status_kib(const std::string& field) const;

private:
    pid_t pid_ = 0;
    bool ended_ = false;
};

// Width and height of a PNG file, read from its header.
std::optional<std::pair<int, int>> png_size(const std::string& path);

}  // namespace test_support
