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
#include <memory>
#include <optional>
#include <string>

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
};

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
    // Makes the window active and types the text in place of all the box holds.
    virtual void replace_text(const std::string& utf8) = 0;
    // The close box; its exit code once it has ended.
    virtual std::optional<int> close() = 0;

    // Whether it has held no more memory than a run that takes lines whole
    // may (said on standard output).
    virtual bool memory_bounded() = 0;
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
};

// The driver of the program this table is linked into.
std::unique_ptr<Desktop> make_desktop();

}  // namespace e2e_table
