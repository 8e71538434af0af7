// The interface to a window system: the one place that touches one.
//
// The component layer above asks for windows, text, focus, timers and message
// boxes, and hears back through one listener what the window system and the
// user did. A backend does what it is asked and reports what happened, in the
// order its window system makes it happen; every rule of the program's life
// (which event fires when, the active state, sizing, scaling, where failures
// are caught and how they are shown) lives in the component layer, not here.
//
// Exactly one backend is linked into each executable; native_window_system()
// is defined by that backend.
//
// Texts: captions, titles and report texts are UTF-8. The text of an edit box
// is bytes of the system's ANSI code page, passed through unconverted.
//
// How calls fail:
// - Making a window throws rtl::EOutOfResources when the system refuses it
//   (Win32: "Error creating window", or "Error creating window class" when
//   its classes cannot be registered); memory running out is std::bad_alloc
//   everywhere. A control asked for on a window that is not a form of this
//   window system is refused so on every system ("Error creating window"),
//   as Win32 itself refuses a child with no parent; beyond that, Qt and the
//   simulated window system never refuse one.
// - start_timer returns 0 when the system refuses a timer; raising
//   EOutOfResources ("Not enough timers available") is the component layer's.
// - Every other call throws nothing. Given a window or timer that is 0 or
//   gone, a call does nothing and a query returns 0, "" or an empty size.
// - The listener's methods must not throw: a backend calls them from inside
//   the system's own code (a window procedure, a Qt event handler), which an
//   exception must not cross. The component layer catches where it delivers;
//   no backend catches around a call of the listener.
#pragma once

#include <cstddef>
#include <string>

namespace ui {

// A window of the backend's: the application window, a form or a control.
// 0 is no window.
using WindowId = int;

// A timer of the backend's. 0 is no timer.
using TimerId = int;

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct FontSpec {
    std::string name;  // "MS Sans Serif"; the backend picks the closest font it has
    int height = 0;    // negative: the character height in pixels
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// How a form goes on the screen. A program started minimized puts no form
// there: it minimizes the whole program instead (minimize_application).
enum class WindowState { normal, maximized };

enum class Key { enter };

enum class BoxKind {
    failure_report,  // modal to the program, owned by the owner window, stop icon, OK
    last_resort,     // task-modal, stop icon, OK
};

// What the window system tells the component layer. Calls arrive on the GUI
// thread, from the event loop or from inside a call of the window system
// (a message box's modal loop, or set_focus and activate, which report
// synchronously as real window systems do).
class WindowSystemListener {
public:
    // --- activation and focus ---
    // The form became the active window of the desktop.
    virtual void activated(WindowId form) = 0;
    // The form stopped being the active window (another program, a message box,
    // minimized, taken off the screen).
    virtual void deactivated(WindowId form) = 0;
    // A control, or the form itself, took the keyboard focus.
    virtual void focus_entered(WindowId window) = 0;

    // --- input ---
    // A button was pressed (a mouse click or Space on it), or the left mouse
    // button was pressed and released on the free client area of a form.
    virtual void clicked(WindowId window) = 0;
    // A key that the window system itself gives no meaning there, pressed
    // while the window had the keyboard focus.
    virtual void key_pressed(WindowId window, Key key) = 0;
    // The text of an edit box changed, by the user (typing, a paste, a cut,
    // an undo) or by set_text. Every change is reported: the component layer
    // keeps the box's bytes and reads them again only after one.
    virtual void text_changed(WindowId edit) = 0;
    // The user dragged a form's frame to another size, on a window system
    // that does not itself keep the client size that set_client_size gave.
    virtual void resized(WindowId form) = 0;

    // --- the program's life ---
    // The user asked to close the form (close box, system menu, Alt+F4, the
    // taskbar entry's Close).
    virtual void close_requested(WindowId form) = 0;
    // The user asked to minimize the form, or the program through its taskbar entry.
    virtual void minimize_requested() = 0;
    // The user asked to restore the minimized program (taskbar entry, task switching).
    virtual void restore_requested() = 0;
    // The user is logging off or the system is shutting down.
    virtual void session_ending() = 0;

    // --- time ---
    virtual void timer_ticked(TimerId timer) = 0;

    // --- work done elsewhere ---
    // Once for each post_work_done, on the GUI thread, from an event loop.
    virtual void work_done() = 0;

protected:
    ~WindowSystemListener() = default;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual void set_listener(WindowSystemListener* listener) = 0;

    // --- the process ---
    // The path of the running executable; "" when the system cannot say.
    virtual std::string executable_path() = 0;
    // The show command the starter handed over with the process, or -1 for none.
    virtual int startup_show_command() = 0;

    // --- text ---
    // The text (UTF-8) in lower case, by this system's rules.
    virtual std::string lower_case(const std::string& text) = 0;

    // --- the screen ---
    virtual int screen_pixels_per_inch() = 0;
    // The height in pixels of the digit "0" in that font on this screen; 0
    // when the system cannot measure it.
    virtual int text_height(const FontSpec& font) = 0;

    // --- windows ---
    // The hidden top-level window that carries the program's taskbar entry,
    // labelled with the title and showing the program icon.
    virtual WindowId create_application_window(const std::string& title) = 0;
    // Windows are created with the component's name ("Form1", "Edit1"), which
    // a backend may use to label them for tools and tests.
    //
    // A top-level window owned by the application window, hidden: sizeable
    // frame, system menu, minimize and maximize boxes, no taskbar entry of its own.
    virtual WindowId create_form(WindowId application_window, const std::string& name,
                                 const std::string& caption, const Rect& outer_bounds) = 0;
    // A single-line edit box, shown within its form; it takes part in tab
    // order at position tab_order. It holds at most max_length bytes: typing
    // stops there and a paste is cut there, as the system's boxes do.
    virtual WindowId create_edit(WindowId form, const std::string& name, const Rect& bounds,
                                 int tab_order, std::size_t max_length) = 0;
    // A push button with a caption, shown within its form, taking part in tab
    // order at position tab_order. It is never a default or cancel button.
    virtual WindowId create_button(WindowId form, const std::string& name, const Rect& bounds,
                                   const std::string& caption, int tab_order) = 0;
    virtual void destroy_window(WindowId window) = 0;

    // --- window properties ---
    // Bounds of a control, relative to its form's client area.
    virtual void set_bounds(WindowId control, const Rect& bounds) = 0;
    // Fixes the size of a form's client area: the window system keeps it at
    // this size, whatever the user drags the frame to; one that cannot reports
    // the drag (resized), and the component layer sets the size again.
    virtual void set_client_size(WindowId form, Size client) = 0;
    virtual Size client_size(WindowId form) = 0;
    virtual void set_font(WindowId window, const FontSpec& font) = 0;
    // Whether a control is shown within its form.
    virtual void set_control_visible(WindowId control, bool visible) = 0;
    virtual void set_enabled(WindowId window, bool enabled) = 0;
    // The text of an edit box, as bytes.
    virtual std::string text(WindowId edit) = 0;
    // Replaces the text of an edit box (at most its max_length bytes); the
    // caret goes to its start and the undo state is cleared.
    virtual void set_text(WindowId edit, const std::string& text) = 0;

    // --- showing, activation and focus ---
    // Shows the taskbar entry of the application window.
    virtual void show_application_window() = 0;
    // Puts a form on the screen in that state (normal or maximized), and asks
    // for it to be activated; the window system may refuse the activation.
    virtual void show_form(WindowId form, WindowState state) = 0;
    // Readies a hidden form for the screen while the program waits for
    // something else (the first show's write): what the window system does
    // before it can show a form, done now, so that show_form has only to put
    // it there. Nothing shows, and nothing is reported. A window system with
    // nothing to ready does nothing.
    virtual void prepare_form(WindowId /*form*/) {}
    // Takes a form off the screen.
    virtual void hide_form(WindowId form) = 0;
    // Minimizes the whole program: its forms leave the screen and the taskbar
    // entry shows minimized.
    virtual void minimize_application() = 0;
    // Brings a minimized program back: the taskbar entry restored and the forms
    // that were on the screen put back (without activating them).
    virtual void restore_application() = 0;
    virtual void activate(WindowId form) = 0;
    // The program's window that is the active window of the desktop, or 0.
    virtual WindowId active_window() = 0;
    // Whether a window of the program, a form or a message box, is the
    // active window of the desktop: the user is looking at the program.
    virtual bool program_active() = 0;
    virtual void set_focus(WindowId window) = 0;
    virtual void release_capture() = 0;

    // --- the user's attention ---
    // Asks for the user's attention to a form that is not the active window,
    // in the system's own way and in no other: no sound, no pop-up, no focus
    // taken (Win32: the taskbar entry flashes; Qt: the window manager's
    // urgency). A minimized program asks the same way. The request lasts
    // until the form is next activated, and the system ends it then itself.
    virtual void request_attention(WindowId form) = 0;

    // --- assistive technology ---
    // The name a screen reader gives a control that has no caption to be
    // named by (an edit box); UTF-8. Its text is untouched. A button is
    // named by its caption and a form, a window of its own, by its caption,
    // without this call. A control that is not shown is left out of what a
    // screen reader is offered while it is hidden (on Win32, by the system's
    // own rule: it is offered with the invisible state, which readers skip).
    virtual void set_accessible_name(WindowId control, const std::string& name) = 0;

    // --- message boxes ---
    // Shows a message box and returns when the user has closed it, or at once
    // when the system cannot show it. Its modal loop goes on delivering events
    // (timer ticks above all) to the listener. A quit request taken meanwhile
    // ends the box on Win32 and the simulated window system, and waits for the
    // answer on Qt. owner is 0 for a last-resort box.
    virtual void message_box(WindowId owner, const std::string& title, const std::string& text,
                             BoxKind kind) = 0;

    // --- timers ---
    // Starts a timer that ticks every interval_ms on the GUI thread, with at
    // most one tick pending and missed ticks not made up. 0 when the system
    // refuses a timer.
    virtual TimerId start_timer(int interval_ms) = 0;
    virtual void stop_timer(TimerId timer) = 0;

    // --- work done elsewhere ---
    // Asks for one work_done report on the GUI thread, from whichever event
    // loop takes events next (the main one or a message box's modal one),
    // never from inside this call. The one call that any thread may make: a
    // thread that has done work for the program says so through it.
    virtual void post_work_done() = 0;

    // --- the event loop ---
    // Takes events and delivers them until a quit request is taken.
    virtual void run_loop() = 0;
    // Asks the event loop to end once it takes this request.
    virtual void post_quit() = 0;
};

// The window system this executable was linked with.
WindowSystem& native_window_system();

}  // namespace ui
