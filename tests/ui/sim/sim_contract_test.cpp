// The window-system contract on the simulated window system, whose scripted
// user does the input: each action is a step of the script, taken by the
// event loop it starts for it.
#include <climits>

#include "contract/window_system_contract.h"
#include "ui/sim/scripted_user.h"
#include "ui/sim/sim_window_system.h"

namespace contract {

namespace {

using namespace ui::sim;

class SimDriver final : public Driver {
public:
    Backend backend() const override { return Backend::sim; }
    ui::WindowSystem& ws() override { return sim_; }
    void attach(const Windows& w) override {
        ids_ = {{"Form1", w.form}, {"Edit1", w.edit}, {"Button1", w.button1}, {"Button2", w.button2}};
    }

    void press_tab() override { take(ui::sim::press_tab()); }
    void press_space() override { take(ui::sim::press_space()); }
    void press_enter() override { take(ui::sim::press_enter()); }
    void click_at(int x, int y) override { take(ui::sim::click_at(x, y)); }
    void turn_away() override { take(ui::sim::turn_away()); }
    void turn_back() override { take(ui::sim::turn_back()); }
    void minimize_box() override { take(minimize()); }
    void close_box() override { take(close()); }
    void taskbar_restore() override { take(restore()); }
    void end_session() override { take(log_off()); }
    void drag_frame(ui::Size outer) override { take(ui::sim::drag_frame(outer.width, outer.height)); }
    void type_letter(char letter) override { take(type(std::string(1, letter))); }
    void paste_over_all(const std::string& text) override {
        take(run([this, text] {
            sim_.select(0, INT_MAX);
            sim_.set_clipboard(text);
            sim_.paste();
        }));
    }
    void cut_all() override {
        take(run([this] {
            sim_.select(0, INT_MAX);
            sim_.cut();
        }));
    }
    void undo() override { take(run([this] { sim_.undo(); })); }
    void redo() override { take(run([this] { sim_.redo(); })); }
    void drop(const std::string& text) override { take(run([this, text] { sim_.drop(text, 0); })); }
    // The next step the open box's loop takes.
    void answer_box() override { user_.script({answer_report()}); }
    void busy(int) override {}  // the case is not given here

    bool asks_attention() override { return sim_.asks_attention("Form1"); }
    std::optional<std::string> accessible_name(ui::WindowId window) override {
        for (const char* name : {"Form1", "Edit1", "Button1", "Button2"})
            if (window == ids_.at(name)) return sim_.accessible_name(name);
        return std::nullopt;
    }

    bool run_until(const std::function<bool()>& done, int limit_ms) override {
        if (done()) return true;
        int deadline = sim_.now_ms() + limit_ms;
        bool held = false;
        feed_until([&] {
            held = done();
            return held || sim_.now_ms() >= deadline;
        });
        return held;
    }

    // The user idle while it runs, until the quit request.
    void run_loop() override {
        feed_until([] { return false; });
    }

private:
    // Runs the loop with ten milliseconds of waiting at a time, from whichever
    // loop runs (a message box's too), until stop() holds.
    void feed_until(std::function<bool()> stop) {
        stop_ = std::move(stop);
        feed(++generation_);
        sim_.run_loop();
        ++generation_;  // a step of this run still in the script does nothing
        stop_ = nullptr;
    }
    void feed(int generation) {
        if (generation != generation_) return;
        if (stop_()) {
            sim_.post_quit();
            return;
        }
        user_.script({wait(10), run([this, generation] { feed(generation); })});
    }

    // One step, in a loop of its own.
    void take(Step step) {
        user_.script({std::move(step), run([this] { sim_.post_quit(); })});
        sim_.run_loop();
    }

    SimWindowSystem sim_;
    ScriptedUser user_{sim_};
    std::map<std::string, ui::WindowId> ids_;
    std::function<bool()> stop_;
    int generation_ = 0;
};

}  // namespace

std::unique_ptr<Driver> make_driver() { return std::make_unique<SimDriver>(); }

}  // namespace contract
