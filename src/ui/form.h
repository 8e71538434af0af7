// A form: a top-level window built from its window description, with its events.
#pragma once

#include <string>
#include <vector>

#include "ui/classes.h"
#include "ui/window_system.h"

namespace ui {

class TControl;

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

class TForm : public TComponent {
public:
    // A form has no owner; it belongs to the host that makes it.
    explicit TForm(ComponentHost& host);
    ~TForm() override;

    // The window's own properties.
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool AutoSize = false;
    std::string Caption;  // UTF-8
    FontSpec Font{"MS Sans Serif", -11};
    int PixelsPerInch = 96;
    int TextHeight = 13;
    TWindowState WindowState = TWindowState::wsNormal;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    // OnActivate fires the first time the keyboard focus enters the form.
    TNotifyEvent OnActivate;
    // Bound, but never fired: it would fire when another form of the program
    // took the focus from this one, and the program has no other form
    // (failure reports are the system's message boxes).
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnClick;
    TNotifyEvent OnHide;

    // The window description has been applied: fits the layout to the
    // screen, creates the windows and fires OnCreate.
    void finish_building();

    // True while the form is the active window of the desktop.
    bool Active() const { return active_; }
    bool Visible() const { return visible_; }
    void Show();
    // How a form goes away:
    // - Close: what the user or the program asks for; closing the main form
    //   ends the program, any other form is hidden.
    // - Hide: the form is no longer Visible, OnHide fires, and its window
    //   leaves the screen.
    // - hide_window: only the window leaves the screen; the form stays
    //   Visible and no event fires (the first step of the shutdown).
    // - destroy_without_events: the components and the windows are
    //   destroyed and no event fires (the last step of the shutdown, and the
    //   destructor's for a form that is still built).
    void Hide();
    void Close();
    void hide_window();
    void destroy_without_events();
    // Asks for the user's attention while the form is on the screen (a
    // minimized program's counts) and the user is not looking at the program:
    // neither the form nor a report of the program is the active window.
    // Before the first show and once the form has left the screen there is
    // nothing to look at, and it does nothing. The next activation ends the
    // request.
    void RequestAttention();

    WindowId window() const { return window_; }
    // The control whose window this is, or null.
    TControl* control_of(WindowId window) const;

    // What the window system reported.
    void activated();
    void deactivated();
    void focus_entered(WindowId window);
    void clicked();

    bool set_property(const std::string& name, const PropertyValue& value) override;
    bool set_event(const std::string& name, TNotifyEvent handler, const std::string& handler_name) override;

    // Self-sizing: the client area follows the visible controls.
    void adjust_size();

private:
    WindowSystem& ws() const;
    std::vector<TControl*> controls() const;
    // The first control in tab order that takes the focus, or null.
    TControl* first_tab_control() const;
    void create_windows();
    void put_on_screen();
    void fit_to_screen();
    void fire_own(const char* event, const TNotifyEvent& handler);

    WindowId window_ = 0;
    bool visible_ = false;
    bool on_screen_ = false;
    bool active_ = false;
    // Latched the first time the keyboard focus enters the form, never reset:
    // OnActivate fires once in the form's life.
    bool focus_entered_once_ = false;
    WindowId last_focus_ = 0;
    std::vector<std::pair<std::string, std::string>> handler_names_;  // event, handler name
};

}  // namespace ui
