// The table of the window-system contract, run by each backend's test program
// against its own Driver (see window_system_contract.h).
#include "contract/window_system_contract.h"

#include <algorithm>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

namespace contract {

bool Recorder::saw(const std::string& line) const { return count(line) > 0; }

int Recorder::count(const std::string& line) const {
    return static_cast<int>(std::count(heard.begin(), heard.end(), line));
}

void Recorder::activated(ui::WindowId form) {
    report("activated " + names[form]);
    ws_.set_focus(last_focus != 0 ? last_focus : form);
}

void Recorder::focus_entered(ui::WindowId window) {
    if (names[window] != "Form1") last_focus = window;
    report("focus " + names[window]);
}

void Recorder::timer_ticked(ui::TimerId timer) {
    report("tick");
    if (on_tick) on_tick(timer);
}

namespace {

// What a case has at hand.
struct Context {
    Driver& user;
    ui::WindowSystem& ws;
    Recorder& rec;
    Windows w;

    // Events go on until the line is heard (real systems report a little later).
    void wait_for(const std::string& line) {
        EXPECT_TRUE(user.run_until([&] { return rec.saw(line); }, 5000)) << "never heard: " << line;
    }
    // Time passes as it does between a program's call and the user's next
    // action: what the system says of the call, late, is said by then.
    void settle() {
        user.run_until([] { return false; }, 100);
    }
    void note_active() {
        ui::WindowId active = ws.active_window();
        rec.note(active == w.form ? "Form1 active" : active == 0 ? "none of ours active" : "another active");
    }
    void note_program_active() { rec.note(ws.program_active() ? "program active" : "program not active"); }
    void note_attention() { rec.note(user.asks_attention() ? "asking" : "not asking"); }
    void note_accessible_name(const char* name, ui::WindowId window) {
        std::optional<std::string> offered = user.accessible_name(window);
        rec.note(std::string(name) + (offered ? " named " + *offered : " left out"));
    }
    void note_client_size() {
        ui::Size client = ws.client_size(w.form);
        rec.note("client " + std::to_string(client.width) + "x" + std::to_string(client.height));
    }
};

constexpr unsigned on(Backend backend) { return static_cast<unsigned>(backend); }

struct Case {
    const char* name;
    bool shown;  // the case starts with Form1 on the screen, active, Edit1 focused
    std::function<void(Context&)> act;
    std::vector<std::string> trace;
    // The backends that cannot give the case, and why.
    unsigned not_given = 0;
    const char* why = "";
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A timer that ticks once a second quarter; the first tick opens a message
// box, the next ticks come inside its modal loop, and the fourth answers it.
void ticks_in_a_box(Context& c, const std::function<void(int tick)>& in_box) {
    ui::TimerId timer = c.ws.start_timer(100);
    ASSERT_NE(timer, 0);
    int ticks = 0;
    bool closed = false;
    c.rec.on_tick = [&](ui::TimerId) {
        ++ticks;
        if (ticks == 1) {
            c.ws.message_box(c.w.application, "filechat", "File not found.", ui::BoxKind::failure_report);
            c.rec.note("box closed");
            // What activates what once the box has gone is the system's own
            // (Win32 gives the activation back to the owner); the component
            // layer activates its form itself.
            c.rec.notes_only = true;
            c.ws.stop_timer(timer);
            closed = true;
            return;
        }
        in_box(ticks);
    };
    EXPECT_TRUE(c.user.run_until([&] { return closed; }, 8000));
    c.ws.stop_timer(timer);
}

const Case cases[] = {
    {"ShowingActivatesBeforeTheFocusItCauses", false,
     [](Context& c) {
         c.ws.show_application_window();
         c.rec.note("show");
         c.ws.show_form(c.w.form, ui::WindowState::normal);
         c.wait_for("focus Edit1");
         c.note_active();
     },
     {"show", "activated Form1", "focus Edit1", "Form1 active"}},

    {"EachActivationGivesTheFocusAgain", true,
     [](Context& c) {
         c.user.turn_away();
         c.wait_for("deactivated Form1");
         c.user.turn_back();
         c.wait_for("focus Edit1");
     },
     {"deactivated Form1", "activated Form1", "focus Edit1"}},

    {"TabSkipsAHiddenControl", true,
     [](Context& c) {
         c.user.press_tab();
         c.wait_for("focus Button1");
         c.user.press_tab();  // past the hidden Button2, round to Edit1
         c.wait_for("focus Edit1");
     },
     {"focus Button1", "focus Edit1"}},

    {"TabSkipsADisabledControl", true,
     [](Context& c) {
         c.ws.set_control_visible(c.w.button2, true);
         c.ws.set_enabled(c.w.button1, false);
         c.user.press_tab();
         c.wait_for("focus Button2");
         c.user.press_tab();
         c.wait_for("focus Edit1");
     },
     {"focus Button2", "focus Edit1"}},

    {"SpaceOnAButtonIsAClick", true,
     [](Context& c) {
         c.ws.set_focus(c.w.button1);
         c.user.press_space();
         c.wait_for("clicked Button1");
     },
     {"focus Button1", "clicked Button1"}},

    {"AMouseClickOnAButtonFocusesAndClicksIt", true,
     [](Context& c) {
         c.user.click_at(40, 36);
         c.wait_for("clicked Button1");
     },
     {"focus Button1", "clicked Button1"}},

    // Enter presses nothing itself, in the edit box or on a button; the
    // component layer gives it its meaning.
    {"EnterIsReportedAsAKey", true,
     [](Context& c) {
         c.ws.set_text(c.w.edit, "abc");
         c.user.press_enter();
         c.wait_for("enter Edit1");
         c.user.press_tab();
         c.wait_for("focus Button1");
         c.user.press_enter();
         c.wait_for("enter Button1");
         c.rec.note("text " + c.ws.text(c.w.edit));
     },
     {"enter Edit1", "focus Button1", "enter Button1", "text abc"}},

    // Pressed and released on the free client area; a hidden control takes no
    // mouse input, so its place is free too. The focus stays where it is.
    {"AClickOnTheFreeAreaIsTheForms", true,
     [](Context& c) {
         c.user.click_at(250, 30);
         c.wait_for("clicked Form1");
         c.user.click_at(280 + 48, 32 + 8);  // where the hidden Button2 lies
         c.user.run_until([&] { return c.rec.count("clicked Form1") == 2; }, 5000);
     },
     {"clicked Form1", "clicked Form1"}},

    // Every change of the box's text is reported, whoever makes it, so that
    // what the component layer keeps of it is never out of date.
    {"EveryChangeOfTheBoxsTextIsReported", true,
     [](Context& c) {
         c.rec.hear_text_changes = true;
         c.user.type_letter('a');
         c.wait_for("text a");
         c.ws.set_text(c.w.edit, "set");
         c.wait_for("text set");
         c.user.paste_over_all("pasted");
         c.wait_for("text pasted");
         c.user.cut_all();
         c.wait_for("text ");
         c.user.undo();
         c.user.run_until([&] { return c.rec.count("text pasted") == 2; }, 5000);
         c.user.redo();
         c.user.run_until([&] { return c.rec.count("text ") == 2; }, 5000);
     },
     {"text a", "text set", "text pasted", "text ", "text pasted", "text "}},

    {"ADropIntoTheBoxIsReported", true,
     [](Context& c) {
         c.rec.hear_text_changes = true;
         c.user.drop("dropped");
         c.wait_for("text dropped");
     },
     {"text dropped"}, on(Backend::win32), "the system's edit box takes no dropped text"},

    {"TheMinimizeBoxIsARequest", true, [](Context& c) { c.user.minimize_box(); }, {"minimize"}},

    // Said at once, whenever the system gets round to it.
    {"MinimizingTheProgramIsNoRequest", true,
     [](Context& c) {
         c.ws.minimize_application();
         c.rec.note("minimized");
     },
     {"deactivated Form1", "minimized"}},

    {"TheTaskbarEntryOfTheMinimizedProgramAsksToRestore", true,
     [](Context& c) {
         c.ws.minimize_application();
         c.settle();
         c.user.taskbar_restore();
         c.wait_for("restore");
     },
     {"deactivated Form1", "restore"}},

    {"RestoringTheProgramIsNoRequestAndItIsActivatedAfter", true,
     [](Context& c) {
         c.ws.minimize_application();
         c.settle();
         c.ws.restore_application();
         c.ws.activate(c.w.form);
         c.wait_for("focus Edit1");
         c.note_client_size();
     },
     {"deactivated Form1", "activated Form1", "focus Edit1", "client 393x49"}},

    // Said at once, whenever the system gets round to it, and not twice; a
    // hidden form takes no activation handed on to it.
    {"HidingTheActiveFormDeactivatesIt", true,
     [](Context& c) {
         c.ws.hide_form(c.w.form);
         c.rec.note("hidden");
     },
     {"deactivated Form1", "hidden"}},

    {"TheCloseBoxIsARequestAndTheFormStays", true,
     [](Context& c) {
         c.user.close_box();
         c.wait_for("close Form1");
         c.note_active();
     },
     {"close Form1", "Form1 active"}},

    {"AQuitPostedBeforeTheLoopRunsEndsItAtOnce", false,
     [](Context& c) {
         ui::TimerId guard = c.ws.start_timer(3000);  // ends a loop that missed the request
         c.rec.on_tick = [&](ui::TimerId) { c.ws.post_quit(); };
         c.ws.post_quit();
         c.user.run_loop();
         c.rec.note("loop ended");
         c.ws.stop_timer(guard);
     },
     {"loop ended"}},

    {"TicksComeInTheLoopUntilAQuit", false,
     [](Context& c) {
         ui::TimerId timer = c.ws.start_timer(20);
         c.rec.on_tick = [&](ui::TimerId) {
             if (c.rec.count("tick") == 3) c.ws.post_quit();
         };
         c.user.run_loop();
         c.rec.note("loop ended");
         c.ws.stop_timer(timer);
     },
     {"tick", "tick", "tick", "loop ended"}},

    // Work done elsewhere: another thread's post_work_done is heard on the GUI
    // thread, once for each, from the loop and never from inside the call.
    {"WorkDoneElsewhereIsReportedOnTheLoop", false,
     [](Context& c) {
         std::thread([&] {
             c.ws.post_work_done();
             c.ws.post_work_done();
         }).join();
         c.rec.note("posted");
         EXPECT_TRUE(c.user.run_until([&] { return c.rec.heard.size() >= 3; }, 5000));
     },
     {"posted", "work done", "work done"}},

    // ... and from a message box's modal loop too.
    {"WorkDoneElsewhereIsReportedInsideAMessageBox", false,
     [](Context& c) {
         ticks_in_a_box(c, [&](int tick) {
             if (tick == 2) std::thread([&] { c.ws.post_work_done(); }).join();
             if (tick == 4) c.user.answer_box();
         });
     },
     {"tick", "tick", "work done", "tick", "tick", "box closed"}},

    // The system tells each of the program's windows; the listener hears it once.
    {"TheSessionsEndIsReportedOnce", true, [](Context& c) { c.user.end_session(); }, {"session ending"}},

    // The box takes the activation from the form; its modal loop delivers the ticks.
    {"TicksGoOnInsideAMessageBox", true,
     [](Context& c) {
         ticks_in_a_box(c, [&](int tick) {
             if (tick == 2) c.note_active();
             if (tick == 4) c.user.answer_box();
         });
     },
     {"tick", "deactivated Form1", "tick", "none of ours active", "tick", "tick", "box closed"}},

    // The user looking at the program's message box is looking at the
    // program; turned to another program, no longer.
    {"AMessageBoxOfTheProgramKeepsTheProgramActive", true,
     [](Context& c) {
         c.note_program_active();
         ticks_in_a_box(c, [&](int tick) {
             if (tick == 2) c.note_program_active();
             if (tick == 4) c.user.answer_box();
         });
         c.user.turn_away();
         c.settle();
         c.note_program_active();
     },
     {"program active", "tick", "deactivated Form1", "tick", "program active", "tick", "tick", "box closed",
      "program not active"}},

    // The system's modal loop ends at a quit request as if the box had been
    // answered, and leaves the request to the main loop.
    {"AQuitInsideAMessageBoxEndsTheBoxAndThenTheLoop", true,
     [](Context& c) {
         ui::TimerId timer = c.ws.start_timer(100);
         int ticks = 0;
         c.rec.on_tick = [&](ui::TimerId) {
             ++ticks;
             if (ticks == 1) {
                 c.ws.message_box(c.w.application, "filechat", "File not found.", ui::BoxKind::failure_report);
                 c.rec.note("box closed");
                 c.ws.stop_timer(timer);
             } else if (ticks == 2) {
                 c.ws.post_quit();
                 c.rec.note("quit posted");
                 c.rec.notes_only = true;  // the activation after the box is the system's own
             } else if (ticks == 3) {
                 c.rec.note("answered");  // a box the quit left open
                 c.user.answer_box();
             }
         };
         c.user.run_loop();
         c.rec.note("loop ended");
         c.ws.stop_timer(timer);
     },
     {"tick", "deactivated Form1", "tick", "quit posted", "box closed", "loop ended"}, on(Backend::qt),
     "the Qt window system runs a loop of its own for the program, which a quit ends; the box "
     "stays until it is answered"},

    // Six periods pass while the thread is busy: one tick is pending after,
    // and the rest are not made up (in the 150 ms after, the pending tick and
    // at most two regular ones, however the periods lie).
    {"ABusyThreadGetsOneTickForAllItMissed", false,
     [](Context& c) {
         ui::TimerId timer = c.ws.start_timer(100);
         c.wait_for("tick");
         c.user.busy(650);
         c.rec.notes_only = true;
         int ticks = 0;
         c.rec.on_tick = [&](ui::TimerId) { ++ticks; };
         c.user.run_until([] { return false; }, 150);
         c.ws.stop_timer(timer);
         c.rec.note(ticks >= 1 && ticks <= 3 ? "one tick pending" : std::to_string(ticks) + " ticks");
     },
     {"tick", "one tick pending"}, on(Backend::sim),
     "the simulated clock moves only while a loop waits: a handler takes no time"},

    // Only a request made while the form is not active asks anything, and
    // the system itself ends it at the next activation.
    {"AttentionIsAskedUntilTheActivation", true,
     [](Context& c) {
         c.ws.request_attention(c.w.form);
         c.settle();
         c.note_attention();
         c.user.turn_away();
         c.wait_for("deactivated Form1");
         c.ws.request_attention(c.w.form);
         c.settle();
         c.note_attention();
         c.user.turn_back();
         c.wait_for("focus Edit1");
         c.settle();
         c.note_attention();
     },
     {"not asking", "deactivated Form1", "asking", "activated Form1", "focus Edit1", "not asking"},
     on(Backend::qt) | on(Backend::win32),
     "Qt's offscreen platform has no window manager to show it, Wine's desktop no taskbar; the end-to-end "
     "test on X shows it"},

    // Asking takes nothing from the program in front.
    {"AskingForAttentionTakesNoActivation", true,
     [](Context& c) {
         c.user.turn_away();
         c.wait_for("deactivated Form1");
         c.ws.request_attention(c.w.form);
         c.settle();
         c.note_active();
     },
     {"deactivated Form1", "none of ours active"}},

    {"AMinimizedProgramAsksTheSameWay", true,
     [](Context& c) {
         c.rec.notes_only = true;
         c.ws.minimize_application();
         c.settle();
         c.ws.request_attention(c.w.form);
         c.settle();
         c.note_attention();
     },
     {"asking"}, on(Backend::qt) | on(Backend::win32),
     "Qt's offscreen platform has no window manager to show it, Wine's desktop no taskbar"},

    // The edit box has the name given to it, and its text stays its own.
    {"AScreenReaderIsOfferedTheEditBoxByTheNameGiven", true,
     [](Context& c) {
         c.ws.set_text(c.w.edit, "typed");
         c.ws.set_accessible_name(c.w.edit, "Message");
         c.note_accessible_name("Edit1", c.w.edit);
         c.rec.note("Edit1 holds " + c.ws.text(c.w.edit));
     },
     {"Edit1 named Message", "Edit1 holds typed"}, on(Backend::win32),
     "Wine's annotation store refuses every name (E_NOTIMPL); the backend's own test says what Wine offers"},

    // Buttons and the form are named by their captions; a hidden control is
    // left out until it is shown.
    {"AScreenReaderIsOfferedTheCaptionsAndNoHiddenControl", true,
     [](Context& c) {
         c.note_accessible_name("Button1", c.w.button1);
         c.note_accessible_name("Button2", c.w.button2);
         c.note_accessible_name("Form1", c.w.form);
         c.ws.set_control_visible(c.w.button2, true);
         c.note_accessible_name("Button2", c.w.button2);
     },
     {"Button1 named Button1", "Button2 left out", "Form1 named Form1", "Button2 named Button2"}},

    {"TheClientSizeStaysUnderAFrameDrag", true,
     [](Context& c) {
         c.user.drag_frame({700, 300});
         c.note_client_size();
         c.user.drag_frame({50, 20});
         c.note_client_size();
     },
     {"client 393x49", "client 393x49"}},
};

class WindowSystemContract : public testing::TestWithParam<Case> {
protected:
    WindowSystemContract() : user_(make_driver()), ws_(user_->ws()), rec_(ws_) {
        ws_.set_listener(&rec_);
        w_.application = ws_.create_application_window("filechat");
        w_.form = ws_.create_form(w_.application, "Form1", "Form1", {301, 146, 401, 76});
        w_.edit = ws_.create_edit(w_.form, "Edit1", {0, 0, 393, 21}, 0, std::size_t{1} << 20);
        w_.button1 = ws_.create_button(w_.form, "Button1", {0, 24, 177, 25}, "Button1", 1);
        w_.button2 = ws_.create_button(w_.form, "Button2", {280, 32, 97, 17}, "Button2", 2);
        ws_.set_control_visible(w_.button2, false);
        ws_.set_client_size(w_.form, {393, 49});
        rec_.fixed_client = {393, 49};
        rec_.names = {{w_.form, "Form1"}, {w_.edit, "Edit1"}, {w_.button1, "Button1"}, {w_.button2, "Button2"}};
        rec_.last_focus = w_.edit;  // the first control in tab order
        user_->attach(w_);
    }
    ~WindowSystemContract() override {
        ws_.destroy_window(w_.form);
        ws_.destroy_window(w_.application);
        ws_.set_listener(nullptr);
    }

    std::unique_ptr<Driver> user_;
    ui::WindowSystem& ws_;
    Recorder rec_;
    Windows w_;
};

TEST_P(WindowSystemContract, GivesItsTrace) {
    const Case& c = GetParam();
    if ((c.not_given & on(user_->backend())) != 0) GTEST_SKIP() << "not given here: " << c.why;
    Context context{*user_, ws_, rec_, w_};
    if (c.shown) {
        ws_.show_application_window();
        ws_.show_form(w_.form, ui::WindowState::normal);
        ASSERT_TRUE(user_->run_until([&] { return rec_.saw("focus Edit1"); }, 5000)) << "the form never took the focus";
        user_->run_until([] { return false; }, 50);  // let the activation settle
        rec_.heard.clear();
    }
    c.act(context);
    // What the system says late is heard too, and nothing more may follow.
    user_->run_until([&] { return rec_.heard.size() >= c.trace.size(); }, 3000);
    user_->run_until([] { return false; }, 150);
    EXPECT_EQ(rec_.heard, c.trace);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowSystemContract, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

}  // namespace

}  // namespace contract
