// The window system on Qt 6 Widgets: the Linux desktop.
//
// Forms are top-level QWidgets, edit boxes QLineEdits, buttons QPushButtons,
// timers QTimers, message boxes QMessageBoxes. This backend reports what Qt
// did and does what the component layer asks; the quirks of Qt that it works
// around are written down where they are handled, in qt_window_system.cpp and
// in qt_widgets.cpp, the widgets' own.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ui/qt/widget_reports.h"
#include "ui/window_system.h"

class QApplication;
class QEventLoop;
class QObject;
class QTimer;
class QWidget;

namespace ui::qt {

class FormWidget;
class TickDispatcher;
class WaylandAttention;

// The widgets report to it through WidgetReports; what they report reaches
// the listener from here alone.
class QtWindowSystem : public WindowSystem, private WidgetReports {
public:
    // Uses the QApplication that exists, or makes one when it is first needed.
    QtWindowSystem();
    ~QtWindowSystem() override;
    QtWindowSystem(const QtWindowSystem&) = delete;
    QtWindowSystem& operator=(const QtWindowSystem&) = delete;

    void set_listener(WindowSystemListener* listener) override;

    std::string executable_path() override;
    int startup_show_command() override;

    std::string lower_case(const std::string& text) override;

    int screen_pixels_per_inch() override;
    int text_height(const FontSpec& font) override;

    WindowId create_application_window(const std::string& title) override;
    WindowId create_form(WindowId application_window, const std::string& name,
                         const std::string& caption, const Rect& outer_bounds) override;
    WindowId create_edit(WindowId form, const std::string& name, const Rect& bounds,
                         int tab_order, std::size_t max_length) override;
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
    void prepare_form(WindowId form) override;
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

    void message_box(WindowId owner, const std::string& title, const std::string& text,
                     BoxKind kind) override;

    TimerId start_timer(int interval_ms) override;
    void stop_timer(TimerId timer) override;

    void post_work_done() override;

    void run_loop() override;
    void post_quit() override;

    // The widget of a window, or null: for tests and tools that look at it.
    QWidget* widget(WindowId window) const;

private:
    struct Window;
    struct Timer;

    // What the widgets saw, passed on to the listener.
    void form_activation(WindowId form, bool active) override;
    void focus_entered(WindowId window) override;
    void clicked(WindowId window) override;
    void enter_pressed(WindowId window) override;
    void close_requested(WindowId form) override;
    void form_minimized(WindowId form, bool minimized) override;
    // What Qt itself tells the application object and the timers.
    void text_changed(WindowId edit);
    void session_ending();
    void timer_due(TimerId timer);

    QApplication& app(const std::string& program_name = {});
    WindowId add(int kind, QWidget* widget, WindowId form, int tab_order);
    FormWidget* form_widget(WindowId form) const;
    void chain_tab_order(WindowId form);

    WindowSystemListener* listener_ = nullptr;
    std::unique_ptr<QApplication> own_app_;
    std::map<WindowId, Window> windows_;
    std::map<TimerId, Timer> timers_;
    std::unique_ptr<TickDispatcher> ticks_;
    std::unique_ptr<QObject> session_watch_;
    std::unique_ptr<QObject> icon_watch_;  // gives the windows the program's icon from the first expose on
    std::unique_ptr<WaylandAttention> attention_;  // made at the first request
    WindowId next_window_ = 1;
    TimerId next_timer_ = 1;
    QEventLoop* main_loop_ = nullptr;
    bool quit_pending_ = false;
    bool session_ended_ = false;
    int own_state_change_ = 0;  // > 0 while this backend itself minimizes or restores
};

}  // namespace ui::qt
