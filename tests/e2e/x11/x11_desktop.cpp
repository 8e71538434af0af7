/*
 * Drives programs on an X display for end-to-end tests and asks the X server what became of their
 * windows. X11Desktop opens one connection in its constructor, and its window queries, event waits
 * and messages all share it, so ok() must hold before a test uses them. Process starts a program
 * on a display given by name, and its pid is what wait_for_window() and wait_for_map() match
 * windows against. The waits poll up to a time limit and report running out of time in their
 * result. watch_maps() has to come before the window is mapped, or wait_for_map() has no event to
 * find.
 */
#include "x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace test_support {

namespace {

// X errors (a window gone between listing and asking) are answers, not faults.
int ignore_x_errors(::Display*, XErrorEvent*) { return 0; }

// Every program on the display: the test's own Qt platform and any other
// display are not theirs, nor the session bus of whoever runs the tests,
// whose desktop portal would show its own folder dialog (the portal's rows
// are portal_dialog.py's, on a bus of their own): an address with no bus
// behind it.
std::vector<std::string> environment_with(const std::string& display) {
    return environment_without({"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"},
                               {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/filechat-no-bus"});
}

}  // namespace

X11Desktop::X11Desktop() {
    // The handler holds for the whole test process, not for this connection alone. Xlib's default
    // one would end the process at the first request about a window that has gone.
    XSetErrorHandler(ignore_x_errors);
    if (!server_.display().empty()) {
        name_ = server_.display();
        display_ = XOpenDisplay(name_.c_str());
    }
    if (display_ == nullptr && std::getenv("DISPLAY") != nullptr) {
        name_ = std::getenv("DISPLAY");
        display_ = XOpenDisplay(name_.c_str());
    }
    // Keeps the name and the connection in step: display_name() is empty exactly when ok() is
    // false.
    if (display_ == nullptr) name_.clear();
}

X11Desktop::~X11Desktop() {
    // The manager is our child, so it is waited for as well as told to stop; otherwise it would
    // stay behind as a zombie.
    if (window_manager_ != 0) {
        ::kill(window_manager_, SIGTERM);
        ::waitpid(window_manager_, nullptr, 0);
    }
    if (display_ != nullptr) XCloseDisplay(display_);
}

std::string X11Desktop::atom_text(unsigned long window, const char* property, const char* type) {
    Atom actual_type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string text;
    // The length counts 32-bit units, so at most 256 KiB are read. A missing property is also a
    // Success, with no data, and gives an empty text.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1 << 16, False,
                           XInternAtom(display_, type, False), &actual_type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
        if (format == 8) text.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    return text;
}

// Gives 0 when the window carries no pid or has gone; add_clients() takes 0 to mean that the
// window is not a program's own.
pid_t X11Desktop::pid_of(unsigned long window) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands out 32-bit items as longs, 8 bytes each on a 64-bit system, so the value is
        // read as an unsigned long and then narrowed.
        if (items == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

void X11Desktop::watch_maps() {
    // The mask covers the root's direct children only. XSync returns once the server has taken the
    // request, so a window mapped after this call is sure to be reported.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

std::optional<std::chrono::steady_clock::time_point> X11Desktop::wait_for_map(pid_t pid, const std::string& title,
                                                                               std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Takes events off the queue until it is empty. An event that does not match is dropped
        // for good, so a later wait cannot find a window that this one passed over.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != MapNotify) continue;
            // Taken before the pid and the title are asked for, so that those round trips do not
            // count in the time.
            auto at = std::chrono::steady_clock::now();
            if (pid_of(event.xmap.window) == pid && atom_text(event.xmap.window, "_NET_WM_NAME", "UTF8_STRING") == title)
                return at;
        }
        // Sleeps until the server sends something, but no longer than 5 ms, so that the deadline
        // is looked at even on a silent connection.
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&connection, 1, 5);
    }
    return std::nullopt;
}

std::vector<X11Desktop::Window> X11Desktop::windows() {
    std::vector<Window> result;
    if (display_ != nullptr) add_clients(DefaultRootWindow(display_), 0, result);
    return result;
}

// The children of the root are the programs' windows, or, under a window
// manager, its frames, with a program's window somewhere inside (the one
// that carries the program's pid).
void X11Desktop::add_clients(unsigned long window, int depth, std::vector<Window>& result) {
    ::Window root_return, parent;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // Zero means the window went away in the meantime; nothing is added for it and the rest of the
    // listing goes on.
    if (XQueryTree(display_, window, &root_return, &parent, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) {
        Window w;
        w.id = children[i];
        w.pid = pid_of(w.id);
        // Without a manager every child of the root counts, even one with no pid. With a manager,
        // and at any deeper level, only a window with a pid counts; one without is taken for a
        // frame and searched.
        bool client = depth > 0 ? w.pid != 0 : window_manager_ == 0 || w.pid != 0;
        if (!client) {
            // Bounds the search to four levels, depth 0 (children of the root) to depth 3. A
            // window that counts is not searched, so its own child windows are not listed.
            if (depth < 3) add_clients(w.id, depth + 1, result);
            continue;
        }
        w.title = atom_text(w.id, "_NET_WM_NAME", "UTF8_STRING");
        XWindowAttributes attributes;
        // IsViewable requires the ancestors to be mapped too, so a window inside an unmapped frame
        // is not reported as mapped.
        w.mapped = XGetWindowAttributes(display_, w.id, &attributes) != 0 && attributes.map_state == IsViewable;
        result.push_back(w);
    }
    if (children != nullptr) XFree(children);
}

bool X11Desktop::start_window_manager() {
    if (display_ == nullptr || !have_program("openbox")) return false;
    window_manager_ = start_process({"openbox", "--sm-disable"}, environment_with(name_));
    // From here on window_manager_ is set, even if the wait below runs out: windows() then looks
    // inside frames, and the destructor stops the manager.
    if (window_manager_ == 0) return false;
    // A manager says it runs by a check window named on the root.
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    return eventually(
        [&] {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            // A property that is not there yet is a Success too, so only the one item shows that
            // the manager has set it.
            bool found = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                                            &type, &format, &items, &after, &data) == Success &&
                         items == 1;
            if (data != nullptr) XFree(data);
            return found;
        },
        std::chrono::seconds(10));
}

bool X11Desktop::demands_attention(unsigned long window) {
    bool urgent = false;
    if (XWMHints* hints = XGetWMHints(display_, window)) {
        urgent = (hints->flags & XUrgencyHint) != 0;
        XFree(hints);
    }
    Atom demands = XInternAtom(display_, "_NET_WM_STATE_DEMANDS_ATTENTION", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &items, &after, &data) == Success &&
        data != nullptr) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        // Adds to what the urgency hint gave, so either sign alone is enough.
        for (unsigned long i = 0; i < items; ++i) urgent = urgent || atoms[i] == demands;
        XFree(data);
    }
    return urgent;
}

std::optional<X11Desktop::Window> X11Desktop::wait_for_window(pid_t pid, const std::string& title,
                                                               std::chrono::milliseconds limit) {
    std::optional<Window> found;
    eventually(
        [&] {
            // The loop does not stop at the first match. The server lists siblings from bottom to
            // top, so of several matching windows the uppermost is returned.
            for (const Window& w : windows())
                if (w.pid == pid && w.title == title && w.mapped) found = w;
            return found.has_value();
        },
        limit);
    return found;
}

// The instance name comes first, the class second; both are empty when the window has no WM_CLASS.
std::pair<std::string, std::string> X11Desktop::wm_class(unsigned long window) {
    XClassHint hint{};
    std::pair<std::string, std::string> result;
    if (XGetClassHint(display_, window, &hint) != 0) {
        if (hint.res_name != nullptr) result.first = hint.res_name;
        if (hint.res_class != nullptr) result.second = hint.res_class;
        // Xlib allocates the two strings but not the struct, so each string is freed by itself
        // after it was copied.
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return result;
}

X11Desktop::Geometry X11Desktop::geometry(unsigned long window) {
    Geometry g;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) != 0) {
        // The position is relative to the parent window, which under a window manager may be a
        // frame and not the root. A window that has gone leaves all four at zero.
        g = {attributes.x, attributes.y, attributes.width, attributes.height};
    }
    return g;
}

std::pair<X11Desktop::Geometry, X11Desktop::Geometry> X11Desktop::size_hints(unsigned long window) {
    XSizeHints hints{};
    long supplied = 0;
    std::pair<Geometry, Geometry> result;
    if (XGetWMNormalHints(display_, window, &hints, &supplied) != 0) {
        // A size counts only when its flag is set; otherwise its width and height stay 0, meaning
        // that the window asks for no such limit.
        if (hints.flags & PMinSize) result.first = {0, 0, hints.min_width, hints.min_height};
        if (hints.flags & PMaxSize) result.second = {0, 0, hints.max_width, hints.max_height};
    }
    return result;
}

bool X11Desktop::has_icon(unsigned long window) {
    Atom type;
    int format;
    // Starts at 0 so that a request that fails without writing it reads as no icon. Four items are
    // asked for at most, as only their presence matters.
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0, 4, False, XA_CARDINAL,
                       &type, &format, &items, &after, &data);
    if (data != nullptr) XFree(data);
    return items > 0;
}

unsigned long X11Desktop::focus() {
    ::Window focused = 0;
    int revert;
    XGetInputFocus(display_, &focused, &revert);
    return focused;
}

void X11Desktop::request_close(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the server delivers the message to the client that created the window.
    // The flush sends it off now, as nothing here waits for a reply.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

bool X11Desktop::answers_ping(unsigned long window, std::chrono::milliseconds limit) {
    // The program sends the ping back to the root window for the window
    // manager, to those that listen for the root's structure.
    ::Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, root, &attributes);
    // XSelectInput replaces the whole mask, so the old one is kept in it; without that a ping
    // would undo watch_maps().
    if ((attributes.your_event_mask & StructureNotifyMask) == 0)
        XSelectInput(display_, root, attributes.your_event_mask | StructureNotifyMask);
    Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
    // Gives each ping its own number, so a late answer is not taken for a newer one: if ping 7
    // times out and is answered afterwards, the call waiting for 8 passes over it.
    static long serial = 0;
    long stamp = ++serial;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent reply;
        // Takes only client messages to the root off the queue, so map events stay there for
        // wait_for_map().
        while (XCheckTypedWindowEvent(display_, root, ClientMessage, &reply)) {
            if (reply.xclient.message_type == protocols && reply.xclient.data.l[0] == static_cast<long>(ping) &&
                reply.xclient.data.l[1] == stamp && reply.xclient.data.l[2] == static_cast<long>(window))
                return true;
        }
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&connection, 1, 5);
        XEventsQueued(display_, QueuedAfterReading);
    }
    return false;
}

bool X11Desktop::answers_pings_throughout(unsigned long window, std::chrono::milliseconds period) {
    auto end = std::chrono::steady_clock::now() + period;
    // Pings at least once, even for a period of zero. The last ping may start just before the end
    // and so run past it by its own limit.
    do {
        if (!answers_ping(window)) return false;
    } while (std::chrono::steady_clock::now() < end);
    return true;
}

void X11Desktop::focus_nothing() {
    XSetInputFocus(display_, None, RevertToNone, CurrentTime);
    // Waits until the server has dealt with the change, so the caller's next step finds the focus
    // already gone.
    XSync(display_, False);
}

void X11Desktop::add_keys_for(const std::string& utf8) {
    std::vector<char32_t> characters;
    for (std::size_t i = 0; i < utf8.size();) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // Strips the length bits from the first byte; each further byte adds six bits. For C3 A9
        // the length is 2, C3 & 1F gives 3, and (3 << 6) | 29 gives E9, which is é.
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
        characters.push_back(c);
        i += length;
    }
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display_, &min_code, &max_code);
    for (char32_t c : characters) {
        // Latin-1 characters are their own keysyms; others are the code point plus 0x01000000, so
        // U+20AC becomes 0x010020AC.
        KeySym keysym = c < 0x100 ? c : 0x01000000 + c;
        if (XKeysymToKeycode(display_, keysym) != 0) continue;
        int per_code = 0;
        // Read anew for each character, since the round before may have filled the code that was
        // free then.
        KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
        int free_code = 0;
        // Searches from the highest code down for one with no symbol in any of its columns. The
        // map is one row of per_code entries for each code: with min_code 8 and 7 columns, code 10
        // starts at index 14.
        for (int code = max_code; code >= min_code && free_code == 0; --code) {
            bool empty = true;
            for (int k = 0; k < per_code; ++k) empty = empty && map[(code - min_code) * per_code + k] == NoSymbol;
            if (empty) free_code = code;
        }
        XFree(map);
        // With no free code left, this character and those after it get no key, and the caller is
        // not told.
        if (free_code == 0) return;
        // The same symbol stands with and without Shift, so the state of Shift does not change
        // what is typed.
        KeySym both[2] = {keysym, keysym};
        XChangeKeyboardMapping(display_, free_code, 2, both, 1);
        XSync(display_, False);
    }
}

bool X11Desktop::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    pid_t pid = start_process(command, environment_with(name_));
    if (pid == 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Blocks until xdotool has ended, with no time limit; an end by a signal counts as a failure,
    // like a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Process::Process(const std::string& path, const std::string& display) : Process(std::vector{path}, display) {}

Process::Process(const std::vector<std::string>& command, const std::string& display) {
    pid_ = start_process(command, environment_with(display));
}

std::unique_ptr<Process> Process::with_address_space_limit(const std::string& path, const std::string& display,
                                                           long long bytes) {
    return std::make_unique<Process>(std::vector<std::string>{"prlimit", "--as=" + std::to_string(bytes), "--", path},
                                     display);
}

long Process::status_kib(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    // The colon makes the whole field name match, and atol skips the blanks and stops at the unit:
    // "VmHWM:   5120 kB" gives 5120. A process with no status file to read gives -1.
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

Process::~Process() {
    // Once wait_exit() has reaped the child, the system may give its pid to another process, so it
    // must not be signalled any more.
    if (pid_ != 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds limit, long* peak_rss_kib) {
    if (pid_ == 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    // With WNOHANG, wait4 gives 0 while the child runs and its pid once, when it reaps it. The
    // exit code can therefore be had only once; a later call finds no child and returns nothing.
    bool done = eventually([&] { return ::wait4(pid_, &status, WNOHANG, &usage) == pid_; }, limit);
    if (done && peak_rss_kib != nullptr) *peak_rss_kib = usage.ru_maxrss;
    if (!done) return std::nullopt;
    ended_ = true;
    // An end by a signal is reported the way a shell does it: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<std::pair<int, int>> png_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Enough for the 8-byte signature, the first chunk's length and type, and the two sizes: the
    // type is at 12, the width at 16, the height at 20. A shorter file gives nothing.
    unsigned char header[24];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    if (std::memcmp(header + 12, "IHDR", 4) != 0) return std::nullopt;
    // PNG stores numbers with the highest byte first: 00 00 03 20 is 3 * 256 + 32 = 800.
    auto be = [&](int at) { return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3]; };
    return std::make_pair(be(16), be(20));
}

}  // namespace test_support
