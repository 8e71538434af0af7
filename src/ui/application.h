// The application object: one per program, created before the main window.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/classes.h"
#include "ui/event_observer.h"
#include "ui/form.h"
#include "ui/host.h"
#include "ui/window_system.h"
#include "ui/work_place.h"

namespace ui {

class WorkerPlace;

// The host of every form and component, and the one listener of the window
// system: it routes each report to the form or control it concerns, and runs
// their handlers.
class TApplication : public ComponentHost, private WindowSystemListener {
public:
    // Takes the title from the executable's file name and creates the hidden
    // application window.
    explicit TApplication(WindowSystem& window_system);
    // Shutdown: the owned windows leave the screen, then the main window is
    // destroyed (its OnHide fires if it is shown).
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Does nothing: everything the application needs is set up by its
    // constructor. Kept so that the program's start-up (program.cpp) reads
    // as the component library's programs do: Initialize, CreateForm, Run.
    void Initialize() {}

    // Builds a form of class Form from its window description; the reference
    // is set before the building begins. The first form built becomes the
    // main form. A failure escapes, with the reference set back to null.
    // What the form's class takes besides its host is passed on to it.
    template <class Form, class... Arguments>
    void CreateForm(Form*& reference, Arguments&... arguments) {
        auto* form = new Form(*this, arguments...);
        reference = form;
        try {
            adopt(form);
            build(*form, Form::form_class.description(), Form::form_class);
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
    // that fails opens no second one; any other failure does, over it. A
    // failure while the report is made or shown (no memory left for its text
    // or its box) ends the program with exit code 1, in the last-resort
    // report or, where even that cannot be shown, with a line on stderr.
    void ShowException(const std::exception& failure) noexcept;
    // Whether a report of a failure of the handler of that name is open.
    bool Reporting(std::string_view handler_name) const;

    // How long the program's end waits on a storage that answers nothing
    // while the file work that a close leaves (the operation in flight, then
    // the write of the box) is on its way: the write is then given up,
    // reported as the timeout that it is ("I/O error 121."), and the program
    // ends. A slow storage that goes on answering is waited for, so that a
    // line it is in the middle of is finished or put back, not left cut.
    static constexpr int file_work_at_the_end_ms = 10000;

    // Whether file work is on the worker now (tests: a player that takes the
    // user's next step once the program's work has come back, as the
    // simulated window system's clock does).
    bool FileWorkInFlight() const;

    TForm* MainForm() const { return main_form_; }
    // The component library's switch for a program that starts with its
    // main form hidden: false, Run shows no form. This program leaves it
    // true; Run keeps to it all the same, as the library's programs expect.
    bool ShowMainForm = true;

private:
    void adopt(TForm* form);
    void abandon(TForm* form);
    // Applies the window description; the form then makes its windows.
    void build(TForm& form, std::string_view description, const PublishedMembers& members);
    TForm* form_of(WindowId window) const;
    void report(const std::exception& failure, std::string_view handler_name) noexcept;
    [[noreturn]] void end_unreported(const std::exception& failure) noexcept;
    // The operation in flight has ended: its done runs, guarded, and then
    // the events held back behind it.
    void deliver_ended_work() noexcept;
    struct Operation;
    // Puts the operation in flight and hands its work to the work place.
    void start(std::shared_ptr<Operation> operation);
    void fire_held() noexcept;
    // The program's end: waits for the file work left, within its bound.
    void finish_file_work() noexcept;

    // ComponentHost
    WindowSystem& window_system() const override { return ws_; }
    WindowId owner_window() const override { return window_; }
    void fire(const TComponent& component, const char* event, const std::string& handler_name,
              const TNotifyEvent& handler, TObject* sender) noexcept override;
    void register_timer(TimerId id, TTimer& timer) override { timers_[id] = &timer; }
    void unregister_timer(TimerId id) override { timers_.erase(id); }
    bool is_main_form(const TForm& form) const override { return &form == main_form_; }
    void end_program() override { Terminate(); }
    bool after_file_work(std::function<void()> then) override;
    void work_elsewhere(std::function<void()> work, std::function<void()> done) override;

    // WindowSystemListener: each report is routed to what it concerns, and
    // nothing more; a handler's failure is caught in fire.
    void activated(WindowId form) noexcept override;
    void deactivated(WindowId form) noexcept override;
    void focus_entered(WindowId window) noexcept override;
    void clicked(WindowId window) noexcept override;
    void key_pressed(WindowId window, Key key) noexcept override;
    void text_changed(WindowId edit) noexcept override;
    void resized(WindowId form) noexcept override;
    void close_requested(WindowId form) noexcept override;
    void minimize_requested() noexcept override;
    void restore_requested() noexcept override;
    void session_ending() noexcept override;
    void timer_ticked(TimerId timer) noexcept override;
    void work_done() noexcept override;

    WindowSystem& ws_;
    EventObserver* observer_;
    std::string title_;
    WindowId window_ = 0;
    TForm* main_form_ = nullptr;
    std::vector<TForm*> forms_;
    std::map<TimerId, TTimer*> timers_;
    bool minimized_ = false;
    int reports_open_ = 0;
    // The handlers whose failures the open reports show, innermost last (""
    // for a failure that no handler raised).
    std::vector<std::string_view> reported_handlers_;
    bool ticking_ = false;  // the handler running is a tick's
    std::string_view firing_handler_;  // the name of the handler running

    // The file work: one operation at a time, on the chat's worker (or the
    // window system's own place for it). An event that comes while one is in
    // flight is held back and fired once it has ended, in order; a tick
    // meanwhile is dropped.
    struct Operation {
        std::function<void()> work, done;
        bool failed = false, out_of_memory = false, unknown = false;  // what work raised
        std::string failure;  // the message of its report
        std::string handler_name;
        bool tick = false;
    };
    std::unique_ptr<WorkerPlace> worker_;
    WorkPlace* work_place_;
    std::shared_ptr<Operation> in_flight_;
    std::vector<std::function<void()>> held_;  // events, and a first show, in order
    bool releasing_held_ = false;
};

// The application's title, which its window and its reports carry: the
// executable's file name (UTF-8) without its directory and without
// everything from its first "." on, every character after the first in lower
// case by the window system's rules.
std::string application_title(const std::string& executable_path, WindowSystem& window_system);

// The one application object, while it exists.
extern TApplication* Application;

// Shows a failure that escaped the start-up in the last-resort report; where
// even that cannot be made (no memory left), writes a line on stderr.
void ShowLastResortReport(WindowSystem& window_system, const std::exception& failure) noexcept;

}  // namespace ui
