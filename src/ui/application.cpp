#include "ui/application.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "exchange/worker.h"
#include "rtl/error_codes.h"
#include "rtl/os_file.h"
#include "rtl/sysutils.h"
#include "ui/controls.h"
#include "ui/form_reader.h"
#include "ui/reports.h"
#include "ui/timer.h"

namespace ui {

TApplication* Application = nullptr;

std::string application_title(const std::string& executable_path, WindowSystem& window_system) {
    std::string name = executable_path.substr(executable_path.find_last_of("/\\") + 1);
    name = name.substr(0, name.find('.'));
    // The first character is all the bytes up to the next that does not
    // continue it in UTF-8.
    std::size_t first = name.empty() ? 0 : 1;
    while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80) ++first;
    if (first == name.size()) return name;
    return name.substr(0, first) + window_system.lower_case(name.substr(first));
}

// The program's own place for its file work: the chat's worker thread, whose
// work's end the window system delivers on the loop.
class WorkerPlace final : public WorkPlace {
public:
    explicit WorkerPlace(WindowSystem& ws) : ws_(ws) {}
    void start_work(std::function<void()> work) override {
        worker_.start(std::move(work), [&ws = ws_] { ws.post_work_done(); });
    }
    bool work_ended() override { return worker_.idle(); }
    bool wait_for_work(int limit_ms) override {
        using clock = std::chrono::steady_clock;
        const auto quiet_limit = std::chrono::milliseconds(limit_ms);
        std::uint64_t answered = rtl::os_calls_answered();
        auto last_answer = clock::now();
        for (;;) {
            auto quiet = clock::now() - last_answer;
            if (quiet >= quiet_limit) return worker_.idle();
            auto slice = std::min<clock::duration>(quiet_limit - quiet, std::chrono::milliseconds(200));
            if (worker_.wait_idle(std::chrono::duration_cast<std::chrono::milliseconds>(slice) +
                                  std::chrono::milliseconds(1)))
                return true;
            if (std::uint64_t now = rtl::os_calls_answered(); now != answered) {
                answered = now;
                last_answer = clock::now();
            }
        }
    }

private:
    WindowSystem& ws_;
    exchange::Worker worker_;
};

// A window system that also watches the component layer (the simulated one,
// or a test's) is told of each handler run; a real one is not asked to be.
// Taken from the window system so that the program hands over nothing more
// than the window system it runs on.
// One that keeps its own time runs the file work on its clock, too.
TApplication::TApplication(WindowSystem& window_system)
    : ws_(window_system), observer_(dynamic_cast<EventObserver*>(&window_system)),
      worker_(dynamic_cast<WorkPlace*>(&window_system) ? nullptr : std::make_unique<WorkerPlace>(window_system)),
      work_place_(worker_ ? worker_.get() : dynamic_cast<WorkPlace*>(&window_system)) {
    Application = this;
    reported_handlers_.reserve(4);  // a report need not allocate for this
    ws_.set_listener(this);
    title_ = application_title(ws_.executable_path(), ws_);
    window_ = ws_.create_application_window(title_);
}

TApplication::~TApplication() {
    // The windows the application window owns leave the screen first; then
    // each form is hidden (OnHide, for a shown one) and destroyed. Both while
    // the whole form still exists, before it is deleted: OnHide runs a method
    // of the derived class.
    for (TForm* form : forms_) form->hide_window();
    while (!forms_.empty()) {
        TForm* form = forms_.back();
        form->Hide();
        finish_file_work();
        form->destroy_without_events();
        delete form;
        std::erase(forms_, form);
    }
    main_form_ = nullptr;
    finish_file_work();
    ws_.destroy_window(window_);
    ws_.set_listener(nullptr);
    Application = nullptr;
}

void TApplication::adopt(TForm* form) {
    forms_.push_back(form);
    if (main_form_ == nullptr) main_form_ = form;
}

void TApplication::abandon(TForm* form) {
    std::erase(forms_, form);
    if (main_form_ == form) main_form_ = nullptr;
    delete form;
}

void TApplication::build(TForm& form, std::string_view description, const PublishedMembers& members) {
    apply_window_description(form, description, members);
    form.finish_building();
}

void TApplication::Run() {
    if (main_form_ == nullptr) return;
    switch (ws_.startup_show_command()) {
    case 3: main_form_->WindowState = TWindowState::wsMaximized; break;
    case 7: main_form_->WindowState = TWindowState::wsMinimized; break;
    default: break;
    }
    // The first show waits for the building's read, the loop running.
    auto first_show = [this] {
        if (main_form_->WindowState == TWindowState::wsMinimized) {
            Minimize();
        } else if (ShowMainForm) {
            ws_.show_application_window();
            main_form_->Show();
        }
    };
    if (!after_file_work(first_show)) first_show();
    ws_.run_loop();
}

void TApplication::Terminate() { ws_.post_quit(); }

void TApplication::Minimize() {
    if (minimized_) return;
    minimized_ = true;
    ws_.minimize_application();
}

void TApplication::Restore() {
    if (!minimized_) return;
    minimized_ = false;
    ws_.restore_application();
    if (main_form_ == nullptr) return;
    if (!main_form_->Visible()) {
        // Started minimized: this is the first show.
        main_form_->WindowState = TWindowState::wsNormal;
        main_form_->Show();
    } else {
        ws_.activate(main_form_->window());
    }
}

void TApplication::ShowException(const std::exception& failure) noexcept { report(failure, ""); }

bool TApplication::Reporting(std::string_view handler_name) const {
    return std::find(reported_handlers_.begin(), reported_handlers_.end(), handler_name) != reported_handlers_.end();
}

void TApplication::report(const std::exception& failure, std::string_view handler_name) noexcept {
    // Ticks go on while a report is open; a failing one must not stack a
    // second report on the first, one more each second. Nothing else is held
    // back: the first show's write from a restore, or a close's write, that
    // fails while a report is open is reported over it. What the report's
    // loop delivers is an event of its own, a tick or not: fire says which.
    if (reports_open_ > 0 && ticking_) return;
    try {
        std::string text = report_text(failure_message(failure));
        reported_handlers_.push_back(handler_name);
        ws_.release_capture();
        WindowId previously_active = ws_.active_window();
        if (reports_open_++ == 0)
            for (TForm* form : forms_)
                if (form->window() != 0) ws_.set_enabled(form->window(), false);
        ws_.message_box(window_, title_, text, BoxKind::failure_report);
        if (--reports_open_ == 0) {
            for (TForm* form : forms_)
                if (form->window() != 0) ws_.set_enabled(form->window(), true);
            if (!in_flight_ && !held_.empty()) ws_.post_work_done();
        }
        reported_handlers_.pop_back();
        if (previously_active != 0) ws_.activate(previously_active);
    } catch (const std::exception& reporting_failure) {
        end_unreported(reporting_failure);
    } catch (...) {
        end_unreported(std::exception());
    }
}

// A failure the program cannot even report leaves it no safe way on: it ends
// at once, as a failed start does, without running what shutdown would (no
// file is open between events, so nothing is left half-written).
void TApplication::end_unreported(const std::exception& failure) noexcept {
    ShowLastResortReport(ws_, failure);
    std::_Exit(1);
}

TForm* TApplication::form_of(WindowId window) const {
    for (TForm* form : forms_)
        if (form->window() == window || form->control_of(window) != nullptr) return form;
    return nullptr;
}

// The one place where an event's failure is caught: every handler runs here,
// whichever report of the window system led to it.
void TApplication::fire(const TComponent& component, const char* event, const std::string& handler_name,
                        const TNotifyEvent& handler, TObject* sender) noexcept {
    if (!handler) return;
    bool tick = dynamic_cast<const TTimer*>(&component) != nullptr;
    auto* form = dynamic_cast<const TForm*>(&component);
    // The file work in flight ends first: a show or a close then finds what
    // it left (a tick's line in the box), and a tick, whose next comes in a
    // second, is dropped rather than queued. What waits behind the work
    // waits in order; a tick in a report's loop does not wait for what waits
    // for the report. A control's event (a press) runs at once, so that it
    // reads the controls as the user left them at the press; the file work
    // it hands over is what waits.
    bool held = form != nullptr && (in_flight_ || (!held_.empty() && !releasing_held_));
    if (tick ? bool(in_flight_) : held) {
        if (!tick)
            held_.push_back([this, &component, event, handler_name, handler, sender] {
                fire(component, event, handler_name, handler, sender);
            });
        return;
    }
    if (form == nullptr) form = dynamic_cast<const TForm*>(component.Owner());
    bool was_ticking = ticking_;
    std::string_view was_firing = firing_handler_;
    ticking_ = tick;
    firing_handler_ = handler_name;
    try {
        if (observer_ != nullptr && form != nullptr)
            observer_->event_fired(component.Name, event, handler_name, form->Active());
        handler(sender);
    } catch (const std::exception& failure) {
        report(failure, handler_name);
    } catch (...) {
        report(std::exception(), handler_name);  // reported as an internal error
    }
    ticking_ = was_ticking;
    firing_handler_ = was_firing;
}

bool TApplication::FileWorkInFlight() const { return in_flight_ != nullptr; }

bool TApplication::after_file_work(std::function<void()> then) {
    if (!in_flight_ && (held_.empty() || releasing_held_)) return false;
    held_.push_back(std::move(then));
    return true;
}

void TApplication::work_elsewhere(std::function<void()> work, std::function<void()> done) {
    auto operation = std::make_shared<Operation>();
    operation->work = std::move(work);
    operation->done = std::move(done);
    operation->handler_name = firing_handler_;
    operation->tick = ticking_;
    // A second hand-over of one handler waits for the first.
    if (!after_file_work([this, operation] { start(operation); })) start(operation);
}

void TApplication::start(std::shared_ptr<Operation> operation) {
    in_flight_ = operation;
    // A failure stays with the operation as its report's message, to be
    // raised again on the GUI thread; no memory left even for that message
    // is memory running out.
    work_place_->start_work([operation] {
        try {
            operation->work();
        } catch (const std::exception& failure) {
            operation->failed = true;
            try {
                operation->failure = failure_message(failure);
            } catch (...) {
                operation->out_of_memory = true;
            }
        } catch (...) {
            operation->unknown = true;  // reported as an internal error
        }
    });
}

void TApplication::deliver_ended_work() noexcept {
    if (!in_flight_ || !work_place_->work_ended()) return;
    std::shared_ptr<Operation> ended = std::move(in_flight_);
    in_flight_ = nullptr;
    // Delivered as the handler that handed it over: a tick's failure while
    // a report is open opens no second one, and Reporting names it.
    bool was_ticking = ticking_;
    std::string_view was_firing = firing_handler_;
    ticking_ = ended->tick;
    firing_handler_ = ended->handler_name;
    try {
        if (ended->out_of_memory) throw std::bad_alloc();
        if (ended->unknown) throw std::exception();
        if (ended->failed) throw rtl::Exception(std::move(ended->failure));
        ended->done();
    } catch (const std::exception& failure) {
        report(failure, ended->handler_name);
    } catch (...) {
        report(std::exception(), ended->handler_name);
    }
    ticking_ = was_ticking;
    firing_handler_ = was_firing;
    fire_held();
}

void TApplication::work_done() noexcept {
    if (in_flight_) deliver_ended_work();
    else fire_held();
}

void TApplication::fire_held() noexcept {
    // What waits behind the work waits for an open report too (a first show
    // behind the building's read, whose report is open): the report's end
    // lets it go.
    if (reports_open_ > 0) return;
    while (!in_flight_ && !held_.empty()) {
        std::function<void()> event = std::move(held_.front());
        held_.erase(held_.begin());
        bool was_releasing = releasing_held_;
        releasing_held_ = true;
        event();
        releasing_held_ = was_releasing;
    }
}

// The window has left the screen, so nothing is left to answer for: the GUI
// thread may wait. A share that has answered nothing for the bound has the
// work given up; one that is only slow is waited for.
void TApplication::finish_file_work() noexcept {
    while (in_flight_ || !held_.empty()) {
        if (!in_flight_) {
            if (reports_open_ > 0) return;
            fire_held();
            continue;
        }
        if (!work_place_->wait_for_work(file_work_at_the_end_ms)) {
            report(rtl::EInOutError(rtl::windows_error::sem_timeout), in_flight_->handler_name);
            // The worker is still held by the share: the program ends
            // without it, as a close ends it (exit code 0).
            std::fflush(nullptr);
            std::_Exit(0);
        }
        deliver_ended_work();
    }
}

void TApplication::activated(WindowId window) noexcept {
    if (TForm* form = form_of(window)) form->activated();
}

void TApplication::deactivated(WindowId window) noexcept {
    if (TForm* form = form_of(window)) form->deactivated();
}

void TApplication::focus_entered(WindowId window) noexcept {
    if (TForm* form = form_of(window)) form->focus_entered(window);
}

void TApplication::clicked(WindowId window) noexcept {
    TForm* form = form_of(window);
    if (form == nullptr) return;
    if (TControl* control = form->control_of(window))
        control->clicked();
    else
        form->clicked();
}

void TApplication::key_pressed(WindowId window, Key key) noexcept {
    TForm* form = form_of(window);
    if (TControl* control = form != nullptr ? form->control_of(window) : nullptr) control->key_pressed(key);
}

void TApplication::text_changed(WindowId window) noexcept {
    TForm* form = form_of(window);
    if (auto* edit = form != nullptr ? dynamic_cast<TEdit*>(form->control_of(window)) : nullptr) edit->text_changed();
}

void TApplication::resized(WindowId window) noexcept {
    if (TForm* form = form_of(window); form != nullptr && form->window() == window) form->adjust_size();
}

void TApplication::close_requested(WindowId window) noexcept {
    if (TForm* form = form_of(window)) form->Close();
}

void TApplication::minimize_requested() noexcept { Minimize(); }

void TApplication::restore_requested() noexcept { Restore(); }

void TApplication::session_ending() noexcept {
    // The main window agrees to the end without asking; the loop ends as a close does.
    Terminate();
}

void TApplication::timer_ticked(TimerId timer) noexcept {
    if (auto found = timers_.find(timer); found != timers_.end()) found->second->tick();
}

void ShowLastResortReport(WindowSystem& window_system, const std::exception& failure) noexcept {
    try {
        window_system.message_box(0, last_resort_title, last_resort_text(failure), BoxKind::last_resort);
    } catch (...) {
        // Nothing here may allocate: the likeliest reason to be here is that
        // no memory is left.
        std::fputs(last_resort_title, stderr);
        std::fputs(": ", stderr);
        std::fputs(failure.what(), stderr);
        std::fputs("\n", stderr);
        std::fflush(stderr);
    }
}

}  // namespace ui
