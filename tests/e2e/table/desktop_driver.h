// What the end-to-end table (scenarios.cpp) needs of a real desktop: start
// copies of the window program in a folder of the scenario's own, see their
// windows and reports as a person would, act on them as a person would, and
// put things under the name "bufer" as a peer or an intruder would.
//
// Each real system has a driver: tests/e2e/x11 (the Linux program on an X
// server) and tests/e2e/wine (filechat.exe under Wine). Nothing here names a
// window system's own means; a driver for another desktop implements the same.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/poll.h"

namespace e2e_table {

using Millis = std::chrono::milliseconds;

// The systems a driver is written for; a table row names those it is not
// given on.
enum class System { x11 = 1, wine = 2 };
constexpr int on(System system) { return static_cast<int>(system); }

// What may be under the name "bufer" where a file should be.
enum class Unreadable {
    folder,         // a folder of that name
    fifo,           // a named pipe
    device,         // a symbolic link to a device that never ends (/dev/zero)
    gigabyte_line,  // a file whose first line is 1 GiB of zero bytes
    random_device,  // a symbolic link to a device of endless random bytes (/dev/urandom)
};

// Keys a person presses, and the controls of the main window.
enum class Key { tab, enter, space };
enum class Control { box, button };

// One running copy of the window program.
class Copy {
public:
    virtual ~Copy() = default;

    // Waits until a failure report of it is on the screen.
    virtual bool wait_for_report(Millis bound) = 0;
    // The open report's title.
    virtual std::string report_title() = 0;
    // Whether the open report's window answers the desktop, as it does only
    // while its event loop runs.
    virtual bool report_answers() = 0;
    // Answers each report as a person does, every one of which must say the
    // text, until the main window is on the screen with no report over it;
    // the number answered, or nothing when the window never came.
    virtual std::optional<int> answer_reports_until_shown(const std::string& text) = 0;
    // Answers the reports that come, each saying the text, until none has
    // come for a little while.
    virtual void answer_reports_while_they_come(const std::string& text) = 0;

    // Whether the main window comes on the screen within the bound.
    virtual bool window_shown_within(Millis bound) = 0;
    // Whether the main window answers the desktop for the whole period.
    virtual bool window_answers_throughout(Millis period) = 0;

    // Makes the window active and types the text into the box at its cursor.
    virtual void type(const std::string& utf8) = 0;
    // Makes the window active and types the text in place of all the box
    // holds; the focus is then in the box (a driver clicks into it).
    virtual void replace_text(const std::string& utf8) = 0;
    // The close box; its exit code once it has ended.
    virtual std::optional<int> close() = 0;

    // Whether it has held no more memory than a run that takes lines whole
    // may (said on standard output).
    virtual bool memory_bounded() = 0;

    // --- a driver may leave these to their defaults (false, nothing, or
    // nothing done): the rows that need them then fail on it, unless they
    // name its system as one they are not given on ---

    // Whether a report of it is on the screen now.
    virtual bool report_open() { return false; }
    // Answers a report of it on the screen (or one that comes within a
    // little while) as a person does; false when there was none, it did not
    // say the text, or it did not go.
    virtual bool answer_report(const std::string& /*text*/) { return false; }
    // Whether the main window is on the screen with no report over it
    // within the bound.
    virtual bool shown_without_report(Millis /*bound*/) { return false; }

    // Makes the main window the active one; true once it is.
    virtual bool activate() { return false; }
    // Whether the main window is (again) the active one within the bound.
    virtual bool active_within(Millis /*bound*/) { return false; }
    // A key to the main window, to the control that has the focus in it
    // when it is pressed (a row waits for the focus a key before moved).
    virtual void press_key(Key /*key*/) {}
    // Whether the focus is on the control within the bound; nothing where
    // the driver cannot tell (there what is typed next tells).
    virtual std::optional<bool> focus_within(Control /*control*/, Millis /*bound*/) { return std::nullopt; }
    // Presses the send button as a person does, the box as it is.
    virtual void press_button() {}
    // Whether the box shows the text within the bound, the text as the
    // program writes it to the file (bytes of the chat's code page); nothing
    // where the driver cannot see the box (there a press or the close tells
    // what it held).
    virtual std::optional<bool> box_shows(const std::string& /*text*/, Millis /*bound*/) { return std::nullopt; }
    // Whether the box shows the text for the whole period; nothing as above.
    virtual std::optional<bool> box_holds(const std::string& /*text*/, Millis /*period*/) { return std::nullopt; }
    // Whether the main window takes input; nothing where the driver cannot
    // tell (a modal report leaves it taking none).
    virtual std::optional<bool> window_enabled() { return std::nullopt; }

    // Whether the open report's window answers the desktop for the whole
    // period (waited for with wait_for_report).
    virtual bool report_answers_throughout(Millis /*period*/) { return false; }
    // The most memory it has held so far (KiB), where the driver can tell.
    virtual std::optional<long> memory_peak_kib() { return std::nullopt; }

    // The close box, without waiting: a report may come first.
    virtual void request_close() {}
    // Its exit code once it has ended within the bound.
    virtual std::optional<int> exit_code(Millis /*bound*/) { return std::nullopt; }
};

// A run of the command-line peer: its exit code and what it wrote.
struct ToolRun {
    int exit_code = -1;
    std::string out, err;
};

// How a peer holds "bufer" open.
enum class Hold {
    reading,  // open for reading, others may read
    writing,  // open for writing, others may read
};

// A desktop with a folder of the scenario's own.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual System system() const = 0;
    // Why no scenario can run here (no display, no input tool); empty if they can.
    virtual std::string missing() const = 0;

    // Starts a copy in the folder.
    virtual std::unique_ptr<Copy> start() = 0;
    // The application title the program under test shows.
    virtual std::string application_title() const = 0;

    // The bytes of "bufer", or nothing when there is no file of that name.
    virtual std::optional<std::string> exchange() const = 0;
    // Whether "bufer" comes to hold the bytes within the bound.
    virtual bool exchange_becomes(const std::string& bytes, Millis bound) const = 0;
    // Puts the bytes under the name at once, in place of whatever is there.
    virtual bool write_exchange(const std::string& bytes) = 0;
    // Puts that under the name; false when it could not be made.
    virtual bool put(Unreadable what) = 0;

    // --- a driver may leave these to their defaults (false, nothing, or
    // nothing done): the rows that need them then fail on it, unless they
    // name its system as one they are not given on ---

    // Waits on the condition within the bound, the way this system's test
    // thread must (delivering its own window messages meanwhile, where it
    // has windows); whether it held.
    virtual bool wait_until(const std::function<bool()>& condition, Millis bound) {
        return test_support::eventually(condition, bound);
    }
    // Makes a window that is none of the copies' the active one (another
    // program, or none at all), so that every copy is inactive.
    virtual bool activate_another() { return false; }
    // Whether "bufer" is read (opened and closed without a write) within the
    // bound, after the call; nothing where the driver cannot tell.
    virtual std::optional<bool> read_within(Millis /*bound*/) { return std::nullopt; }

    // A peer's open of "bufer", held until release_exchange(); false when
    // the open failed.
    virtual bool hold_exchange(Hold /*how*/) { return false; }
    virtual void release_exchange() {}

    // Runs the command-line peer in the folder with those arguments (UTF-8,
    // one space between two), its standard input empty; nothing when it
    // could not run or did not end.
    virtual std::optional<ToolRun> tool(const std::string& /*arguments*/) { return std::nullopt; }
    // How the command-line peer ends a line it prints on this system.
    virtual std::string tool_line_end() const { return "\n"; }

    // Moves the scenario to a folder on a small disk of its own, empty;
    // why it cannot, or empty once done.
    virtual std::string on_small_disk() { return "not in this driver yet"; }
    // Takes every block still free on that disk; gives them back.
    virtual void fill_disk() {}
    virtual void free_disk() {}
};

// The driver of the program this table is linked into.
std::unique_ptr<Desktop> make_desktop();

}  // namespace e2e_table
