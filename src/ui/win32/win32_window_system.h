// The Win32 window system: the component layer's windows as USER windows.
//
// The application window is a zero-size top-level popup with a caption that
// carries the taskbar entry and owns the forms, so a form has no taskbar
// button of its own. Forms are windows of our class "filechat.Form"; controls
// are the system's EDIT and BUTTON, subclassed to hear about focus and keys.
// Timers live on a message-only window of their own, so that a message box's
// modal loop, which dispatches messages for every window of the thread,
// delivers their ticks too.
//
// The rooms: win32_window_system.cpp holds the calls the component layer
// makes; win32_window_procedures.cpp the window procedures, what each
// message means and what the listener is told of it, and the tab order;
// win32_fonts.cpp the fonts and their fallback for captions in another
// script. Window-system quirks are written down where they are handled.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "ui/win32/win32_fonts.h"
#include "ui/window_system.h"

struct IAccPropServices;

namespace ui::win32 {

class Win32WindowSystem final : public WindowSystem {
public:
    Win32WindowSystem();
    ~Win32WindowSystem() override;
    Win32WindowSystem(const Win32WindowSystem&) = delete;
    Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

    void set_listener(WindowSystemListener* listener) override { listener_ = listener; }

    std::string executable_path() override;
    int startup_show_command() override;

    std::string lower_case(const std::string& text) override;

    int screen_pixels_per_inch() override;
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
    bool program_active() override;
    void set_focus(WindowId window) override;
    void release_capture() override;

    void request_attention(WindowId form) override;
    void set_accessible_name(WindowId control, const std::string& name) override;

    void message_box(WindowId owner, const std::string& title, const std::string& text, BoxKind kind) override;

    TimerId start_timer(int interval_ms) override;
    void stop_timer(TimerId timer) override;

    void post_work_done() override;

    void run_loop() override;
    void post_quit() override;

private:
    enum class Kind { application, form, edit, button };

    // What a form keeps of its own.
    struct FormState {
        int controls_created = 0;
        bool on_screen = false;  // shown by show_form, not yet hidden by hide_form
        bool hidden_by_minimize = false;
        bool client_fixed = false;
        Size client;             // the fixed client size
        SIZE outer{0, 0};        // the outer size that gives it
        bool enforcing = false;  // inside our own resize
        bool mouse_down = false;  // the left button went down on the free client area
    };

    // What an edit box or a button keeps of its own.
    struct ControlState {
        WindowId form = 0;
        int tab_order = 0;
        WNDPROC original = nullptr;  // the system's window procedure of the control
        bool ansi = false;           // its messages are ANSI (the edit box)
        std::size_t max_length = 0;  // the edit box's, in bytes
        bool named = false;          // carries an accessible name of ours
        std::wstring accessible_name;  // given once something asks for it
        bool name_pending = false;
        bool asked_for = false;        // asked for its accessible object
    };

    // A window: its handle, its kind and its kind's state (the application
    // window keeps none).
    struct Window {
        HWND hwnd = nullptr;
        Kind kind = Kind::application;
        std::variant<std::monostate, FormState, ControlState> state;
        FormState* form() { return std::get_if<FormState>(&state); }
        ControlState* control() { return std::get_if<ControlState>(&state); }
    };

    // --- the window procedures (win32_window_procedures.cpp) ---
    // The one window system of the process, which the procedures reach.
    static Win32WindowSystem* self_;
    static LRESULT CALLBACK application_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK form_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK control_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK timer_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    // What the application window and the forms, our two classes, do alike:
    // true with the result where that answers the message; false where the
    // class's own handling goes on (after creation and destruction are noted).
    bool top_level_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
    LRESULT application_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT form_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT control_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT timer_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    // What the listener is told goes through here, from a window procedure.
    template <class Notice>
    void notify(Notice&& notice) noexcept;
    void notify_session_ending();
    void tab_from(HWND from, WindowId form, bool backwards);
    void forward_activation();

    // --- lookup and the calls' own helpers (win32_window_system.cpp) ---
    Window* find(WindowId id);
    Window* find(HWND hwnd);
    FormState* find_form(WindowId id);
    WindowId id_of(HWND hwnd) const;
    HWND hwnd_of(WindowId id) const;
    std::vector<WindowId> forms() const;
    WindowId first_form() const;
    void adopt(HWND hwnd, WindowId id);
    void forget(HWND hwnd);
    void annotate(HWND hwnd, ControlState& control);

    void register_classes();
    HWND create_control(WindowId form, Kind kind, const Rect& bounds, const std::string& caption, int tab_order,
                        WindowId& id);
    void enforce_client_size(HWND hwnd, FormState& form);
    void stop_flashing();

    WindowSystemListener* listener_ = nullptr;
    HINSTANCE instance_ = nullptr;
    bool classes_registered_ = false;
    std::map<WindowId, Window> windows_;
    std::map<HWND, WindowId> ids_;
    WindowId next_id_ = 1;
    WindowId application_ = 0;
    WindowId last_active_form_ = 0;
    bool minimized_ = false;       // minimize_application has minimized the program
    int own_state_change_ = 0;     // > 0 while this backend itself minimizes or restores
    bool session_ended_ = false;
    HWND timer_window_ = nullptr;
    UINT_PTR next_timer_ = 1;
    // Posted to the application window by post_work_done.
    static constexpr UINT work_done_message = WM_APP + 2;
    // The application window, for post_work_done from any thread.
    std::atomic<HWND> work_done_window_{nullptr};
    Fonts fonts_;
    HICON large_icon_ = nullptr;
    HICON small_icon_ = nullptr;
    bool flashing_ = false;                    // the taskbar entry asks for attention
    IAccPropServices* annotations_ = nullptr;  // the accessible names' store, once needed
    HMODULE com_ = nullptr;  // ole32, loaded for the first accessible name
    bool com_started_ = false;
};

}  // namespace ui::win32
