// The simulated window system: just enough of a desktop to make the program
// think it runs on one, on a virtual clock, with a user at it.
//
// It sends the notifications a real window system would, in the same order:
// activating a window reports the activation, and setting the focus reports
// the focus, synchronously. Whenever one of its event loops waits, the main
// one or a message box's modal one, it asks the user for the next action,
// which comes in through the input entry points below as a person's input
// comes into a real system; a modal loop goes on delivering ticks meanwhile.
// Everything it does and everything the component layer tells it goes into a
// trace.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/event_observer.h"
#include "ui/window_system.h"
#include "ui/work_place.h"

namespace ui::sim {

struct Config {
    int pixels_per_inch = 96;
    int text_height = 13;  // the measured height of "0", whatever the font
    int show_command = -1;
    bool refuse_timers = false;
    // A program started in the background may be refused the activation.
    bool activate_on_show = true;
    std::string executable_path = "/opt/filechat/filechat";
    // Outer size = client size + this (frame and title bar).
    Size frame{8, 27};
    // How long the program's file work takes on the virtual clock: each
    // operation runs once this much time has passed after it was handed
    // over, and its end is reported then. 0: at once, within the hand-over,
    // as if the window's thread had done the work itself.
    int file_work_ms = 0;
};

// What a message box showed.
struct Box {
    std::string title;
    std::string text;
    BoxKind kind;
};

// The state of an edit box, for checks.
struct EditState {
    std::string text;
    int selection_start = 0;
    int selection_length = 0;
    int times_set = 0;  // how often set_text replaced the text
    int times_read = 0;  // how often the component layer asked for the text
    std::size_t max_length = 0;
    // The texts before each edit of the user's, and those undone; a set_text
    // forgets both.
    std::vector<std::string> undo, redo;
};

// Whoever sits at the desktop: a script's player in the tests.
class User {
public:
    // Takes the next action, through the window system's input entry points
    // (or lets time pass); false when there is nothing left to do.
    virtual bool act() = 0;

protected:
    ~User() = default;
};

// Also the component layer's event observer: each handler run goes into the
// trace as "event Form1.OnShow Button1Click inactive"; and the place of its
// file work, which runs on the virtual clock (Config::file_work_ms).
class SimWindowSystem : public WindowSystem, public EventObserver, public WorkPlace {
public:
    explicit SimWindowSystem(Config config = {});

    // The user the event loops ask for input, or none; not owned.
    void set_user(User* user) { user_ = user; }
    User* user() const { return user_; }

    // --- the user's input ---
    // Each is what a person does at the desktop; the window system decides,
    // as a real one does, where it goes and whether it is taken at all.

    // Lets ms of time pass; the ticks that fall due meanwhile are delivered.
    void let_time_pass(int ms);
    // Types text into the focused edit box, in place of its selection.
    void type(const std::string& text);
    // Selects [start, start + length) in the focused edit box.
    void select(int start, int length);
    // Edits of the focused edit box through the clipboard and its undo:
    // the clipboard's text in place of the selection; the selection onto the
    // clipboard and out of the box; the last edit undone, and done again.
    void paste();
    void cut();
    void undo();
    void redo();
    void set_clipboard(const std::string& text) { clipboard_ = text; }
    // Typing that the system does not report: what a path of a real system
    // that no test covers might do.
    void type_unreported(const std::string& text);
    // Text dragged from another program and dropped into the focused edit
    // box at that position.
    void drop(const std::string& text, int position);
    // A left click at a point of the main window's client area.
    void click_at(int x, int y);
    void press_tab();
    void press_enter();
    void press_space();
    // Another program takes the activation.
    void turn_away();
    // The user returns to the program (a click on it, task switching).
    void turn_back();
    void press_minimize_box();
    // The taskbar entry of the minimized program.
    void restore_from_taskbar();
    // Drags the main window's frame to a new outer size.
    void drag_frame(Size outer);
    // The close box of the main window, or Close in its taskbar entry's menu.
    void press_close_box();
    void log_off();
    // Presses OK in the open message box.
    void answer_box();
    // The storage takes this long for each file operation from now on (a
    // share that slows down or stops answering).
    void set_file_work_ms(int ms) { config_.file_work_ms = ms; }

    // --- the trace and checks ---
    // Adds a line to the trace (tests: file operations, marks).
    void note(const std::string& line);
    const std::vector<std::string>& trace() const { return trace_; }
    // The trace lines that start with the prefix.
    std::vector<std::string> trace_of(const std::string& prefix) const;

    int now_ms() const { return now_; }
    const std::vector<Box>& boxes() const { return boxes_; }
    // A loop waited for input, and the user had none left.
    bool user_ran_out() const { return user_ran_out_; }
    std::string edit_text(const std::string& name) const;
    EditState edit_state(const std::string& name) const;
    Size client_size_of(const std::string& name) const;
    Rect bounds_of(const std::string& name) const;
    FontSpec font_of(const std::string& name) const;
    bool on_screen(const std::string& name) const;
    std::string active_name() const;  // "" for another program, "box" for a message box
    std::string focus_name() const;
    bool maximized(const std::string& name) const;
    // Whether the form asks for the user's attention now.
    bool asks_attention(const std::string& name) const;
    // What a screen reader is offered for the window: its name, or nothing
    // for a control that is hidden.
    std::optional<std::string> accessible_name(const std::string& name) const;
    int running_timers() const { return static_cast<int>(timers_.size()); }
    int live_windows() const { return static_cast<int>(windows_.size()); }

    // WindowSystem
    void set_listener(WindowSystemListener* listener) override { listener_ = listener; }
    std::string executable_path() override { return config_.executable_path; }
    int startup_show_command() override { return config_.show_command; }

    std::string lower_case(const std::string& text) override;
    int screen_pixels_per_inch() override { return config_.pixels_per_inch; }
    int text_height(const FontSpec& font) override;
    WindowId create_application_window(const std::string& title) override;
    WindowId create_form(WindowId application_window, const std::string& name, const std::string& caption,
                         const Rect& outer_bounds) override;
    WindowId create_edit(WindowId form, const std::string& name, const Rect& bounds, int tab_order,
                         std::size_t max_length) override;
    WindowId create_button(WindowId form, const std::string& name, const Rect& bounds,
                           const std::string& caption, int tab_order) override;
    void destroy_window(WindowId window) override;
    void set_bounds(WindowId control, const Rect& bounds) override;
    void set_client_size(WindowId form, Size client) override;
    Size client_size(WindowId form) override;
    void set_font(WindowId window, const FontSpec& font) override;
    void set_control_visible(WindowId control, bool visible) override;
    void set_enabled(WindowId window, bool enabled) override;
    std::string text(WindowId edit) override;
    void set_text(WindowId edit, const std::string& text) override;
    void show_application_window() override;
    void show_form(WindowId form, WindowState state) override;
    void hide_form(WindowId form) override;
    void minimize_application() override;
    void restore_application() override;
    void activate(WindowId form) override;
    WindowId active_window() override;
    bool program_active() override { return active_ != 0; }
    void set_focus(WindowId window) override;
    void release_capture() override;
    void request_attention(WindowId form) override;
    void set_accessible_name(WindowId control, const std::string& name) override;
    void message_box(WindowId owner, const std::string& title, const std::string& text, BoxKind kind) override;
    TimerId start_timer(int interval_ms) override;
    void stop_timer(TimerId timer) override;
    void run_loop() override;
    void post_quit() override;
    // From any thread, as on a real system; delivered whenever a loop next
    // takes input, before the user's next action.
    void post_work_done() override { posted_work_done_.fetch_add(1); }

    // WorkPlace
    void start_work(std::function<void()> work) override;
    bool work_ended() override { return !work_; }
    bool wait_for_work(int limit_ms) override;

    // EventObserver
    void event_fired(const std::string& component, const std::string& event, const std::string& handler,
                     bool active) override;

private:
    enum class Kind { application, form, edit, button };
    struct Window {
        Kind kind = Kind::form;
        std::string name;
        WindowId parent = 0;
        Rect bounds;
        Size client;
        bool visible = true;    // controls: shown within the form
        bool on_screen = false; // forms
        bool maximized = false;
        bool enabled = true;
        int tab_order = 0;
        std::string caption;           // what a screen reader names a form or a button by
        std::string accessible_name;   // controls: set in place of a caption
        bool asks_attention = false;   // forms
        FontSpec font;
        EditState edit;
    };
    struct Timer {
        int interval;
        int next_due;
    };
    // The active window: one of ours, an open message box, or another program's.
    static constexpr WindowId box_window = -1;

    static Window make_window(Kind kind, const std::string& name, WindowId parent, const Rect& bounds);
    // Asks the user for one action; false when there is none. Work done
    // elsewhere is reported first.
    bool take_input();
    void deliver_posted_work_done();
    // Runs the work handed over and reports its end.
    void end_work();
    void advance_to(int time);
    void deactivate_current();
    Window* find(WindowId id);
    void check_form(WindowId form);  // refuses, as a real system does, a window that is no form
    const Window* find(const std::string& name) const;
    WindowId main_form_id() const;
    Window* focused_edit();
    // The user's edit of the focused box: the text in place of its selection,
    // cut where the box is full; the caret after it.
    void edit_in_place(const std::string& text, const std::string& what);
    void restore_edit(bool undoing);
    // Whether the main form takes keys now: on the screen, enabled and active.
    bool keys_reach_main_form();
    void click_control(WindowId form, WindowId control);
    void trace(std::string line) { trace_.push_back(std::move(line)); }
    std::string name_of(WindowId id) const;

    Config config_;
    WindowSystemListener* listener_ = nullptr;
    std::map<WindowId, Window> windows_;
    WindowId next_id_ = 1;
    std::map<TimerId, Timer> timers_;
    TimerId next_timer_ = 1;
    int now_ = 0;
    WindowId active_ = 0;
    std::string clipboard_;
    WindowId focus_ = 0;
    bool minimized_ = false;
    bool quit_posted_ = false;
    bool user_ran_out_ = false;
    User* user_ = nullptr;
    std::vector<Box> boxes_;
    std::vector<int> open_boxes_;  // indexes into boxes_, innermost last
    std::vector<std::string> trace_;
    std::atomic<int> posted_work_done_{0};
    std::function<void()> work_;  // the file work handed over and not yet run
    int work_due_ = 0;
};

}  // namespace ui::sim
