// The simulated window system: just enough of a desktop to make the program
// think it runs on one, on a virtual clock, with a scripted user.
//
// It sends the notifications a real window system would, in the same order:
// activating a window reports the activation, and setting the focus reports
// the focus, synchronously. A message box's modal loop goes on taking the
// script's steps and delivering ticks, as a real one does. Everything it does
// and everything the component layer tells it goes into a trace.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/event_observer.h"
#include "ui/sim/script.h"
#include "ui/window_system.h"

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
    int caret = 0;
    int selection_start = 0;
    int selection_length = 0;
    int times_set = 0;  // how often set_text replaced the text
    int times_read = 0;  // how often the component layer asked for the text
    std::size_t max_length = 0;
};

// Also the component layer's event observer: each handler run goes into the
// trace as "event Form1.OnShow Button1Click inactive".
class SimWindowSystem : public WindowSystem, public EventObserver {
public:
    explicit SimWindowSystem(Config config = {});

    // The user's steps, taken in order by whichever loop runs.
    void script(Script steps);
    // Adds a line to the trace (tests: file operations, marks).
    void note(const std::string& line);
    const std::vector<std::string>& trace() const { return trace_; }
    // The trace lines that start with the prefix.
    std::vector<std::string> trace_of(const std::string& prefix) const;

    // Checks.
    int now_ms() const { return now_; }
    const std::vector<Box>& boxes() const { return boxes_; }
    bool script_ran_out() const { return script_ran_out_; }
    int steps_left() const { return static_cast<int>(script_.size()); }
    std::string edit_text(const std::string& name) const;
    EditState edit_state(const std::string& name) const;
    Size client_size_of(const std::string& name) const;
    Rect bounds_of(const std::string& name) const;
    FontSpec font_of(const std::string& name) const;
    bool on_screen(const std::string& name) const;
    bool enabled(const std::string& name) const;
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
    void set_focus(WindowId window) override;
    void release_capture() override;
    void request_attention(WindowId form) override;
    void set_accessible_name(WindowId control, const std::string& name) override;
    void message_box(WindowId owner, const std::string& title, const std::string& text, BoxKind kind) override;
    TimerId start_timer(int interval_ms) override;
    void stop_timer(TimerId timer) override;
    void run_loop() override;
    void post_quit() override;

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
        std::string caption;
        std::string accessible_name;  // controls: set in place of a caption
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
    // Takes one step of the script; false when there is none left.
    bool take_step();
    void perform(const Step& step);
    void advance_to(int time);
    void deactivate_current();
    Window* find(WindowId id);
    void check_form(WindowId form);  // refuses, as a real system does, a window that is no form
    const Window* find(const std::string& name) const;
    WindowId main_form_id() const;
    Window* focused_edit();
    bool accepts_input(const Window& form);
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
    WindowId last_active_ = 0;  // the program's window that was active last
    WindowId focus_ = 0;
    bool minimized_ = false;
    bool quit_posted_ = false;
    bool script_ran_out_ = false;
    std::deque<Step> script_;
    std::vector<Box> boxes_;
    std::vector<int> open_boxes_;  // indexes into boxes_, innermost last
    std::vector<std::string> trace_;
};

}  // namespace ui::sim
