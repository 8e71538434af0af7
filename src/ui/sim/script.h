// A script: the steps a person takes at the desktop, in order.
//
// ScriptedUser takes them on the simulated window system, the Qt tests'
// player on real widgets. Either takes them from whichever event loop is
// running, the main one or a message box's modal one, so the same script
// drives a report that opens while the main window is being built and one
// that opens later.
//
// It lives with the simulated window system, not with the tests, because that
// backend's own user (ScriptedUser, in the library every simulated build
// links) takes its steps from a Script.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui::sim {

struct Step {
    enum class Action {
        wait,           // let ms of time pass; ticks fall due meanwhile
        type,           // type text into the focused control
        select,         // select [start, start + length) in the focused edit box
        click,          // click the middle of the named control of the main window
        click_at,       // click a point of the main window's client area
        press_tab,
        press_enter,
        press_space,
        turn_away,      // another program takes the activation
        turn_back,      // the user returns to the program (a click on it, task switching)
        minimize,       // the minimize box of the main window
        restore,        // the taskbar entry of the minimized program
        drag_frame,     // drag the main window's frame to a new outer size
        close,          // the close box of the main window
        log_off,
        answer_report,  // press OK in the open message box
        run,            // run test code: a peer's action, or a check
    };
    Action action;
    int ms = 0;
    std::string text;  // type: the text; click: the control's name
    int x = 0, y = 0;  // click_at: the point; drag_frame: the size; select: start, length
    std::function<void()> work;
};

using Script = std::vector<Step>;

inline Step wait(int ms) { return {Step::Action::wait, ms, {}, 0, 0, {}}; }
inline Step type(std::string text) { return {Step::Action::type, 0, std::move(text), 0, 0, {}}; }
inline Step select(int start, int length) { return {Step::Action::select, 0, {}, start, length, {}}; }
inline Step click(std::string control) { return {Step::Action::click, 0, std::move(control), 0, 0, {}}; }
inline Step click_at(int x, int y) { return {Step::Action::click_at, 0, {}, x, y, {}}; }
inline Step press_tab() { return {Step::Action::press_tab, 0, {}, 0, 0, {}}; }
inline Step press_enter() { return {Step::Action::press_enter, 0, {}, 0, 0, {}}; }
inline Step press_space() { return {Step::Action::press_space, 0, {}, 0, 0, {}}; }
inline Step turn_away() { return {Step::Action::turn_away, 0, {}, 0, 0, {}}; }
inline Step turn_back() { return {Step::Action::turn_back, 0, {}, 0, 0, {}}; }
inline Step minimize() { return {Step::Action::minimize, 0, {}, 0, 0, {}}; }
inline Step restore() { return {Step::Action::restore, 0, {}, 0, 0, {}}; }
inline Step drag_frame(int width, int height) { return {Step::Action::drag_frame, 0, {}, width, height, {}}; }
inline Step close() { return {Step::Action::close, 0, {}, 0, 0, {}}; }
inline Step log_off() { return {Step::Action::log_off, 0, {}, 0, 0, {}}; }
inline Step answer_report() { return {Step::Action::answer_report, 0, {}, 0, 0, {}}; }
inline Step run(std::function<void()> work) { return {Step::Action::run, 0, {}, 0, 0, std::move(work)}; }

}  // namespace ui::sim
