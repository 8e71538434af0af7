// The contract of the window-system interface, held against every backend:
// one table of cases (window_system_contract.cpp), each a few of the user's
// actions and the program's calls, with the trace of listener reports it must
// give. The suite talks to a WindowSystem and a recording listener only.
//
// Each backend's test program links the table with a Driver of its own that
// does the user's input the way that window system takes it (synthesized
// input to real windows, or the simulated window system's scripted user),
// and defines make_driver().
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/window_system.h"

namespace contract {

enum class Backend { sim = 1, qt = 2, win32 = 4 };

// The windows every case starts with: the program's main window as it is
// built, Form1 with Edit1, Button1 and a hidden Button2.
struct Windows {
    ui::WindowId application = 0, form = 0, edit = 0, button1 = 0, button2 = 0;
};

// The user at the desktop, and time passing.
class Driver {
public:
    virtual ~Driver() = default;
    virtual Backend backend() const = 0;
    virtual ui::WindowSystem& ws() = 0;
    // The windows exist: the driver finds the system's windows for them.
    virtual void attach(const Windows& windows) = 0;

    // A key to whatever has the keyboard focus.
    virtual void press_tab() = 0;
    virtual void press_space() = 0;
    virtual void press_enter() = 0;
    // A left click at a point of the form's client area.
    virtual void click_at(int x, int y) = 0;
    // Another program takes the activation; the user comes back to this one.
    virtual void turn_away() = 0;
    virtual void turn_back() = 0;
    virtual void minimize_box() = 0;
    virtual void close_box() = 0;
    // A click on the taskbar entry of the minimized program.
    virtual void taskbar_restore() = 0;
    // The user logs off: the system tells the program's windows.
    virtual void end_session() = 0;
    // The user drags the form's frame to this outer size.
    virtual void drag_frame(ui::Size outer) = 0;
    // Edits of the focused edit box, by the system's own keys where it has
    // them: a letter typed; the whole text selected and the text pasted in
    // its place; the whole text selected and cut; the last edit undone, and
    // done again; text dragged from another program and dropped into the box.
    virtual void type_letter(char letter) = 0;
    virtual void paste_over_all(const std::string& text) = 0;
    virtual void cut_all() = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void drop(const std::string& text) = 0;
    // OK in the open message box; called from inside its modal loop.
    virtual void answer_box() = 0;
    // The GUI thread does something else for that long, taking no events.
    virtual void busy(int ms) = 0;

    // What the user sees and hears of the program besides its windows:
    // whether the form asks for attention now (the taskbar entry flashing,
    // the window manager's urgency), and what a screen reader is offered for
    // a window (its name, or nothing when it is left out).
    virtual bool asks_attention() = 0;
    virtual std::optional<std::string> accessible_name(ui::WindowId window) = 0;

    // Delivers events until the condition holds, at most limit_ms; false when it never did.
    virtual bool run_until(const std::function<bool()>& done, int limit_ms) = 0;
    // ws().run_loop(), with time passing while it runs.
    virtual void run_loop() = 0;
};

// Made by each backend's test program.
std::unique_ptr<Driver> make_driver();

// What the listener heard, one line a report ("activated Form1", "tick"),
// with the case's own notes between. It answers an activation as the
// component layer does: the focus to the control that had it last (at first,
// the first in tab order).
class Recorder : public ui::WindowSystemListener {
public:
    explicit Recorder(ui::WindowSystem& ws) : ws_(ws), gui_thread_(std::this_thread::get_id()) {}

    std::vector<std::string> heard;
    std::map<ui::WindowId, std::string> names;
    std::function<void(ui::TimerId)> on_tick;
    ui::WindowId last_focus = 0;
    // The client size the case fixed, set again after a drag on a window
    // system that does not keep it itself.
    ui::Size fixed_client;
    // After this, only the case's notes are written down.
    bool notes_only = false;

    void note(const std::string& line) { heard.push_back(line); }
    bool saw(const std::string& line) const;
    int count(const std::string& line) const;

    void activated(ui::WindowId form) override;
    void deactivated(ui::WindowId form) override { report("deactivated " + names[form]); }
    void focus_entered(ui::WindowId window) override;
    void clicked(ui::WindowId window) override { report("clicked " + names[window]); }
    void key_pressed(ui::WindowId window, ui::Key) override { report("enter " + names[window]); }
    // Heard only where a case asks for it, with the text the box then holds;
    // a system may say so more than once for one edit (Wine's undo does).
    void text_changed(ui::WindowId edit) override {
        std::string line = "text " + ws_.text(edit);
        if (hear_text_changes && (heard.empty() || heard.back() != line)) report(line);
    }
    bool hear_text_changes = false;
    // Answered as the component layer does, so the trace is the same whether
    // the window system keeps the client size or leaves it to its user.
    void resized(ui::WindowId form) override { ws_.set_client_size(form, fixed_client); }
    void close_requested(ui::WindowId form) override { report("close " + names[form]); }
    void minimize_requested() override { report("minimize"); }
    void restore_requested() override { report("restore"); }
    void session_ending() override { report("session ending"); }
    void timer_ticked(ui::TimerId timer) override;
    void work_done() override {
        report(std::this_thread::get_id() == gui_thread_ ? "work done" : "work done on another thread");
    }

private:
    void report(const std::string& line) {
        if (!notes_only) heard.push_back(line);
    }
    ui::WindowSystem& ws_;
    std::thread::id gui_thread_;
};

}  // namespace contract
