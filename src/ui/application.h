// The application object: one per program, created before the main window.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "rtl/sysutils.h"
#include "ui/event_observer.h"
#include "ui/form.h"
#include "ui/reports.h"
#include "ui/window_system.h"

namespace ui {

class TTimer;

class TApplication : private WindowSystemListener {
public:
    // Takes the title from the executable's file name and creates the hidden
    // application window.
    explicit TApplication(WindowSystem& window_system);
    // Shutdown: the owned windows leave the screen, then the main window is
    // destroyed (its OnHide fires if it is shown).
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize() {}

    // Builds a form of class Form from its window description; the reference
    // is set before the building begins. The first form built becomes the
    // main form. A failure escapes, with the reference set back to null.
    template <class Form>
    void CreateForm(Form*& reference) {
        auto* form = new Form(nullptr);
        reference = form;
        try {
            adopt(form);
            form->load(Form::form_class.description(), Form::form_class);
        } catch (...) {
            reference = nullptr;
            abandon(form);
            throw;
        }
    }

    // Shows the main form by the start-up show command and runs the event loop
    // until the program is terminated.
    void Run();
    // Ends the event loop once it takes the request (close, log-off).
    void Terminate();
    void Minimize();
    void Restore();

    // Shows a failure in a failure report. While a report is open, a tick
    // that fails opens no second one; any other failure does, over it.
    void ShowException(const std::exception& failure);
    // Runs an event's work, reporting a failure that escapes it.
    template <class Work>
    void deliver(Work&& work) noexcept {
        try {
            work();
        } catch (const std::exception& failure) {
            ShowException(failure);
        } catch (...) {
            ShowException(rtl::Exception(internal_error_message));
        }
    }

    TForm* MainForm() const { return main_form_; }
    bool ShowMainForm = true;

    WindowSystem& window_system() const { return ws_; }
    // Who is told of each handler run, or null.
    EventObserver* event_observer() const { return observer_; }
    WindowId window() const { return window_; }

    void register_timer(TimerId id, TTimer* timer) { timers_[id] = timer; }
    void unregister_timer(TimerId id) { timers_.erase(id); }

private:
    void adopt(TForm* form);
    void abandon(TForm* form);
    TForm* form_of(WindowId window) const;

    // WindowSystemListener
    void activated(WindowId form) override;
    void deactivated(WindowId form) override;
    void focus_entered(WindowId window) override;
    void clicked(WindowId window) override;
    void key_pressed(WindowId window, Key key) override;
    void text_changed(WindowId edit) override;
    void resized(WindowId form) override;
    void close_requested(WindowId form) override;
    void minimize_requested() override;
    void restore_requested() override;
    void session_ending() override;
    void timer_ticked(TimerId timer) override;

    WindowSystem& ws_;
    EventObserver* observer_;
    std::string title_;
    WindowId window_ = 0;
    TForm* main_form_ = nullptr;
    std::vector<TForm*> forms_;
    std::map<TimerId, TTimer*> timers_;
    bool minimized_ = false;
    int reports_open_ = 0;
    bool ticking_ = false;  // the event being delivered is a tick
};

// The one application object, while it exists.
extern TApplication* Application;

// Shows a failure that escaped the start-up in the last-resort report.
void ShowLastResortReport(WindowSystem& window_system, const std::exception& failure);

}  // namespace ui
