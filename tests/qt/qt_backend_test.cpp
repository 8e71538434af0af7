// The Qt window system on its own, against a listener that writes down what
// it hears: the order of activation and focus, what counts as a press, the
// ticks, the quit request and the close request.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestkeyboard.h>
#include <chrono>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "scenarios/titles.h"
#include "ui/qt/qt_window_system.h"
#include "ui/reports.h"

namespace {

using ui::WindowId;

// Registers itself with the window system for its whole lifetime and turns each call into one line
// of text, so that a test can compare a whole sequence, order included. It must be destroyed
// before the window system, which its destructor still calls; the fixture declares ws first for
// that.
class Recorder : public ui::WindowSystemListener {
public:
    explicit Recorder(ui::qt::QtWindowSystem& ws) : ws_(ws) { ws_.set_listener(this); }
    ~Recorder() { ws_.set_listener(nullptr); }

    std::vector<std::string> heard;
    std::function<void(ui::TimerId)> on_tick;
    // A window missing from the map is written with an empty name, as in "activated ", because
    // operator[] adds an empty entry for it.
    std::map<WindowId, std::string> names;

    void activated(WindowId form) override { heard.push_back("activated " + names[form]); }
    void deactivated(WindowId form) override { heard.push_back("deactivated " + names[form]); }
    void focus_entered(WindowId window) override { heard.push_back("focus " + names[window]); }
    void clicked(WindowId window) override { heard.push_back("clicked " + names[window]); }
    void key_pressed(WindowId window, ui::Key) override { heard.push_back("enter " + names[window]); }
    void text_changed(WindowId edit) override { heard.push_back("text changed " + names[edit]); }
    void resized(WindowId form) override { heard.push_back("resized " + names[form]); }
    void close_requested(WindowId form) override { heard.push_back("close " + names[form]); }
    void minimize_requested() override { heard.push_back("minimize"); }
    void restore_requested() override { heard.push_back("restore"); }
    void session_ending() override { heard.push_back("session ending"); }
    void timer_ticked(ui::TimerId timer) override {
        // The tick is written down before the hook runs, because the hook may open a report and
        // return only after later ticks have been heard.
        heard.push_back("tick");
        if (on_tick) on_tick(timer);
    }

private:
    ui::qt::QtWindowSystem& ws_;
};

// Runs Qt's events until the condition holds, at most limit_ms.
bool wait_for(const std::function<bool()>& condition, int limit_ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before any event is run, so one that already holds returns at once.
    // One that never holds makes this a plain way to run events for limit_ms; such callers ignore
    // the result.
    while (!condition()) {
        if (clock.elapsed() > limit_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

int count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class QtBackend : public ::testing::Test {
protected:
    QtBackend() {
        app = ws.create_application_window("filechat");
        form = ws.create_form(app, "Form1", "caption", {301, 146, 401, 76});
        edit = ws.create_edit(form, "Edit1", {0, 0, 393, 21}, 0, std::size_t{1} << 20);
        button = ws.create_button(form, "Button1", {0, 24, 177, 25}, "Send", 1);
        hidden = ws.create_button(form, "Button2", {280, 32, 97, 17}, "Button2", 2);
        ws.set_control_visible(hidden, false);
        ws.set_client_size(form, {393, 49});
        rec.names = {{form, "Form1"}, {edit, "Edit1"}, {button, "Button1"}, {hidden, "Button2"}};
    }
    ~QtBackend() override { ws.destroy_window(form); }

    void show_and_wait_active() {
        ws.show_form(form, ui::WindowState::normal);
        // A failed ASSERT here leaves only this helper; the calling test goes on with its next
        // line.
        ASSERT_TRUE(wait_for([&] { return ws.active_window() == form; }));
        wait_for([] { return false; }, 50);  // let the focus settle
    }
    QWindow* window() { return ws.widget(form)->windowHandle(); }
    // The release matters as much as the press: a Qt push button clicks on the release of Space.
    // The tab test reads the record right after its last key, without running events, so it counts
    // on both being handled inside these calls.
    void key(int code, const QString& text) {
        qt_handleKeyEvent(window(), QEvent::KeyPress, code, Qt::NoModifier, text);
        qt_handleKeyEvent(window(), QEvent::KeyRelease, code, Qt::NoModifier, text);
    }

    ui::qt::QtWindowSystem ws;
    Recorder rec{ws};
    WindowId app = 0, form = 0, edit = 0, button = 0, hidden = 0;
};

TEST_F(QtBackend, ActivationIsReportedBeforeTheFocusItCauses) {
    ws.set_focus(edit);  // before the window is on the screen: nothing yet
    EXPECT_TRUE(rec.heard.empty());
    show_and_wait_active();
    ASSERT_GE(rec.heard.size(), 2u);
    EXPECT_EQ(rec.heard[0], "activated Form1");
    EXPECT_EQ(rec.heard[1], "focus Edit1");
}

TEST_F(QtBackend, TabSkipsTheHiddenButtonAndKeysMeanWhatTheyMeanOnButtons) {
    show_and_wait_active();
    rec.heard.clear();
    key(Qt::Key_Return, "\r");  // in the edit box: reported, the layer ignores it
    key(Qt::Key_Tab, "\t");
    key(Qt::Key_Return, "\r");
    key(Qt::Key_Space, " ");
    key(Qt::Key_Tab, "\t");
    // Return on Button1 gives only its key line, while Space gives a click. The last Tab goes from
    // Button1 round to Edit1, passing over Button2.
    EXPECT_EQ(rec.heard, (std::vector<std::string>{"enter Edit1", "focus Button1", "enter Button1",
                                                   "clicked Button1", "focus Edit1"}));
}

TEST_F(QtBackend, HidingTheActiveFormReportsItInactiveAtOnce) {
    show_and_wait_active();
    rec.heard.clear();
    ws.hide_form(form);
    // No events are run between the call and this comparison, so the line must come from inside
    // hide_form.
    EXPECT_EQ(rec.heard, std::vector<std::string>{"deactivated Form1"});
    wait_for([] { return false; }, 100);  // what Qt says later is not said twice
    EXPECT_EQ(count(rec.heard, "deactivated Form1"), 1);
}

TEST_F(QtBackend, CloseIsAskedForAndTheWindowStays) {
    show_and_wait_active();
    rec.heard.clear();
    window()->close();
    EXPECT_EQ(rec.heard, std::vector<std::string>{"close Form1"});
    EXPECT_TRUE(ws.widget(form)->isVisible());
}

TEST_F(QtBackend, TicksGoOnWhileAReportOpenedFromATickIsOpen) {
    show_and_wait_active();
    ui::TimerId timer = ws.start_timer(100);
    ASSERT_NE(timer, 0);
    int ticks_in_report = -1;  // -1 until the report opens
    bool deactivated_in_report = false;
    rec.on_tick = [&](ui::TimerId) {
        if (ticks_in_report < 0) {
            // message_box returns only when the report is closed, and the ticks heard meanwhile
            // enter this same function. Left at -1, the count would make the next of them open a
            // second report.
            ticks_in_report = 0;
            QTimer guard;  // should the ticks stop, the report still ends
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
            });
            guard.start(5000);
            ws.message_box(app, "filechat", "File not found.", ui::BoxKind::failure_report);
            return;
        }
        deactivated_in_report = count(rec.heard, "deactivated Form1") == 1;
        // The third tick inside the report closes it; comparing with == keeps a further tick from
        // closing it again. If the guard ends the report first, the count stays below 3 and the
        // check after the wait fails.
        if (++ticks_in_report == 3)
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
    };
    EXPECT_TRUE(wait_for([&] { return ticks_in_report >= 0 && QApplication::activeModalWidget() == nullptr; }, 8000));
    EXPECT_GE(ticks_in_report, 3);
    ws.stop_timer(timer);
    EXPECT_TRUE(deactivated_in_report);
}

TEST_F(QtBackend, MissedTicksAreNotMadeUp) {
    ui::TimerId timer = ws.start_timer(100);
    ASSERT_TRUE(wait_for([&] { return count(rec.heard, "tick") == 1; }));
    // The sleep spans six periods of 100 ms, so ticks made up afterwards would show as several in
    // the 60 ms that follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(650));  // a busy GUI thread
    rec.heard.clear();
    wait_for([] { return false; }, 60);
    ws.stop_timer(timer);
    EXPECT_EQ(count(rec.heard, "tick"), 1);
}

TEST_F(QtBackend, AQuitAskedForBeforeTheLoopEndsItAsSoonAsItRuns) {
    // Qt forgets a quit() called before exec(), so the request has to be kept until run_loop
    // starts.
    ws.post_quit();
    QElapsedTimer clock;
    clock.start();
    ws.run_loop();
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(QtBackend, AQuitAskedForInsideAReportEndsTheMainLoopAfterTheReport) {
    show_and_wait_active();
    bool report_closed_by_user = false;
    // Timed from the start of the loop, the report opens at about 50 ms, the quit is asked for at
    // 100 and the box is looked for at 200. The inner timer must be started before message_box,
    // which does not return until the box is closed.
    QTimer::singleShot(50, [&] {
        QTimer::singleShot(50, [&] {
            ws.post_quit();  // the report stays until the user answers it
            QTimer::singleShot(100, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                report_closed_by_user = box != nullptr;
                if (box != nullptr) box->done(0);
            });
        });
        ws.message_box(app, "filechat", "text", ui::BoxKind::failure_report);
    });
    ws.run_loop();
    EXPECT_TRUE(report_closed_by_user);
}

TEST_F(QtBackend, TheSessionsEndIsReportedOnce) {
    // sendEvent delivers before it returns, so no loop is needed; the second event must add no
    // line.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_EQ(rec.heard, std::vector<std::string>{"session ending"});
}

TEST_F(QtBackend, MinimizingByTheUserAsksAndTheBackendsOwnMinimizeDoesNot) {
    show_and_wait_active();
    rec.heard.clear();
    ws.widget(form)->showMinimized();  // the minimize box
    // The exact comparison also shows that the request alone brings no deactivation; that comes
    // with minimize_application.
    EXPECT_EQ(rec.heard, std::vector<std::string>{"minimize"});
    rec.heard.clear();
    ws.minimize_application();  // what the component layer does then
    EXPECT_EQ(rec.heard, std::vector<std::string>{"deactivated Form1"});
    rec.heard.clear();
    ws.widget(form)->showNormal();  // the taskbar entry
    EXPECT_EQ(rec.heard, std::vector<std::string>{"restore"});
    rec.heard.clear();
    ws.restore_application();
    ws.activate(form);
    ASSERT_TRUE(wait_for([&] { return count(rec.heard, "activated Form1") == 1; }));
}

TEST_F(QtBackend, TheClientSizeIsFixed) {
    show_and_wait_active();
    ws.widget(form)->resize(600, 300);
    // The 600 by 300 asked for must leave the 393 by 49 set in the fixture.
    EXPECT_EQ(ws.client_size(form), (ui::Size{393, 49}));
}

}  // namespace

namespace {

class QtTitleCases : public ::testing::TestWithParam<scenarios::TitleCase> {};

// Unicode's lower case, as Qt has it, over the same names as the other systems.
TEST_P(QtTitleCases, LowerCasedByQt) {
    ui::qt::QtWindowSystem ws;
    // The folder in front checks that no part of the path gets into the title.
    EXPECT_EQ(ui::application_title(std::string("/usr/bin/") + GetParam().file_name, ws), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Qt, QtTitleCases, ::testing::ValuesIn(scenarios::title_cases()));

}  // namespace
