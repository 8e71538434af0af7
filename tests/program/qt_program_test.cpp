// The whole program on the Qt window system, in real time, driven by a
// scripted user on the real widgets: the situations the simulated window
// system runs, replayed here, and what only a real toolkit can show (fonts,
// the code page through a real edit box, a real modal report).
#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <QtTest/qtestkeyboard.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QClipboard>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/program.h"
#include "program/program_fixture.h"
#include "program/situations.h"
#include "qt/qt_player.h"
#include "rtl/text_file.h"
#include "support/temp_dir.h"
#include "ui/application.h"
#include "ui/qt/code_page.h"
#include "ui/qt/qt_window_system.h"
#include "ui/sim/scripted_user.h"
#include "ui/sim/sim_window_system.h"

namespace {

using namespace ui::sim;
using namespace scenarios;
using test_support::file_bytes;
using test_support::QtPlayer;
using test_support::write_file;

class RecordingQtWindowSystem : public ui::qt::QtWindowSystem, public ui::EventObserver {
public:
    int show_command = -1;
    std::vector<std::string> events;

    int startup_show_command() override { return show_command; }
    void event_fired(const std::string& component, const std::string& event, const std::string& handler,
                     bool active) override {
        events.push_back("event " + component + "." + event + " " + handler + (active ? " active" : " inactive"));
    }
};

// In real time a wait of n seconds holds n or n + 1 ticks: a run of equal
// tick lines counts once.
std::vector<std::string> tick_runs(std::vector<std::string> events) {
    auto same_tick = [](const std::string& a, const std::string& b) {
        return a == b && a.find(".OnTimer ") != std::string::npos;
    };
    events.erase(std::unique(events.begin(), events.end(), same_tick), events.end());
    return events;
}

// A wait ends a little later than the tick it waits for.
Script with_slack(Script script) {
    for (Step& step : script)
        if (step.action == Step::Action::wait) step.ms += 150;
    return script;
}

struct Outcome {
    int code = -1;
    std::vector<std::string> events;
    std::vector<std::string> reports;  // "title: text"
};

QLineEdit* edit_box() { return qobject_cast<QLineEdit*>(QtPlayer::control("Edit1")); }
std::string box_bytes() { return edit_box() != nullptr ? ui::qt::encode_ansi(edit_box()->text()) : "<none>"; }

class QtProgram : public ::testing::Test {
protected:
    Outcome run_qt(Script script, int show_command = -1) {
        RecordingQtWindowSystem ws;
        ws.show_command = show_command;
        QtPlayer player(with_slack(std::move(script)));
        Outcome outcome;
        exchange::Chat chat(".");
        outcome.code = program_main(ws, chat);
        outcome.events = ws.events;
        outcome.reports = player.reports();
        EXPECT_TRUE(player.done()) << "the program ended before the script did";
        EXPECT_EQ(player.problems(), std::vector<std::string>{});
        EXPECT_EQ(QtPlayer::form(), nullptr) << "the main window outlived the program";
        return outcome;
    }

    // The same script on the simulated window system: what the program must do.
    Outcome run_sim(Script script) {
        SimWindowSystem sim;
        ScriptedUser user(sim, std::move(script));
        Outcome outcome;
        exchange::Chat chat(".", test_support::clock_of(sim));
        outcome.code = program_main(sim, chat);
        outcome.events = sim.trace_of("event ");
        for (const auto& box : sim.boxes()) outcome.reports.push_back(box.title + ": " + box.text);
        EXPECT_EQ(user.steps_left(), 0);
        return outcome;
    }

    static std::vector<std::string> texts(const std::vector<std::string>& reports) {
        std::vector<std::string> result;
        for (const auto& r : reports) result.push_back(r.substr(r.find(": ") + 2));
        return result;
    }

    // The application title of this test program, as the report's title.
    static std::string title() {
        ui::qt::QtWindowSystem ws;
        return ui::application_title(QCoreApplication::applicationFilePath().toStdString(), ws);
    }

    test_support::TempWorkingDir dir_;
};

// --- the situations of the program's life ---------------------------------------

// A row to replay; gtest names it by its situation.
struct Replay {
    Situation situation;
};
void PrintTo(const Replay& row, std::ostream* out) { *out << row.situation.name; }

class QtSituations : public QtProgram, public ::testing::WithParamInterface<Replay> {};

TEST_P(QtSituations, EventsTextBoxAndFile) {
    const Situation& s = GetParam().situation;
    write_file("bufer", start_file);
    std::string box, file, focus;
    Script script = s.steps;
    script.push_back(run([&] {
        box = box_bytes();
        file = file_bytes("bufer").value_or("<none>");
        focus = QtPlayer::focus_name();
    }));
    script.push_back(s.ending);

    Outcome outcome = run_qt(std::move(script), s.config.show_command);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(tick_runs(outcome.events), tick_runs(s.events));
    EXPECT_EQ(box, s.box);
    EXPECT_EQ(file, s.file);
    EXPECT_EQ(focus, s.focus);
    EXPECT_EQ(file_bytes("bufer"), s.file_at_end);
    EXPECT_EQ(texts(outcome.reports), s.reports);
}

// Linux hands no start-up show command to a program, and Qt cannot be made to
// refuse the activation of a window it shows: those rows are the simulation's.
std::vector<Replay> replayable() {
    std::vector<Replay> rows;
    for (Situation& s : situations())
        if (s.config.show_command != 7 && s.config.activate_on_show) rows.push_back({std::move(s)});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Qt, QtSituations, ::testing::ValuesIn(replayable()),
                         [](const auto& p) { return std::string(p.param.situation.name); });

// --- what the user sees ------------------------------------------------------------

TEST_F(QtProgram, TheWindowAsDesignedWithItsFontAndLayout) {
    write_file("bufer", start_file);
    ui::qt::QtWindowSystem measure;
    int text_height = measure.text_height({"MS Sans Serif", -11});
    auto scaled = [&](int v) { return (v * text_height + 6) / 13; };
    bool checked = false;
    // The window's icon is its X property (the X end-to-end tests look at
    // it); Qt's platform here has none to give.
    run_qt({QtPlayer::until(
                [] {
                    QWidget* f = QtPlayer::form();
                    return f != nullptr && f->isVisible();
                },
                "the window on the screen"),
            run([&] {
                QWidget* f = QtPlayer::form();
                ASSERT_NE(f, nullptr);
                EXPECT_EQ(f->windowTitle(), QString::fromUtf8("Тенвира_Приложение_1"));
                EXPECT_EQ(f->windowHandle()->title(), QString::fromUtf8("Тенвира_Приложение_1"));
                EXPECT_EQ(QCoreApplication::applicationName().toStdString(), title());

                auto* button1 = qobject_cast<QPushButton*>(QtPlayer::control("Button1"));
                auto* button2 = qobject_cast<QPushButton*>(QtPlayer::control("Button2"));
                ASSERT_NE(button1, nullptr);
                ASSERT_NE(button2, nullptr);
                EXPECT_EQ(button1->text(), QString::fromUtf8("Отправить сообщение"));
                EXPECT_FALSE(button1->isDefault() || button1->autoDefault());
                EXPECT_FALSE(button2->isVisibleTo(f));

                EXPECT_EQ(f->size(), QSize(scaled(393), scaled(49)));
                EXPECT_EQ(f->minimumSize(), f->maximumSize());
                EXPECT_EQ(edit_box()->geometry(), QRect(0, 0, scaled(393), scaled(21)));
                EXPECT_EQ(button1->geometry(), QRect(0, scaled(24), scaled(177), scaled(25)));

                QFontInfo font(edit_box()->font());
                EXPECT_EQ(font.pixelSize(), 11);
                EXPECT_EQ(font.style(), QFont::StyleNormal);
                EXPECT_EQ(QFontInfo(button1->font()).family(), font.family());
                checked = true;
            }),
            drag_frame(800, 400), run([] { EXPECT_EQ(QtPlayer::form()->size(), QtPlayer::form()->minimumSize()); }),
            close()});
    EXPECT_TRUE(checked);
}

// --- message text as bytes ---------------------------------------------------------

TEST_F(QtProgram, EveryByteButTheLineEndsAndZeroGoesThroughTheBoxUnchanged) {
    std::string line;
    for (int b = 1; b < 256; ++b)
        if (b != 10 && b != 13 && b != 26) line.push_back(static_cast<char>(b));
    write_file("bufer", line + "\r\nmore\r\n");
    std::string after_show, shown_by_tick;
    run_qt({run([&] { after_show = file_bytes("bufer").value_or("<none>"); }),  // read at creation, written at show
            turn_away(), wait(1000), run([&] { shown_by_tick = box_bytes(); }), close()});
    EXPECT_EQ(after_show, line + "\r\n");
    EXPECT_EQ(shown_by_tick, line);
    EXPECT_EQ(file_bytes("bufer"), line + "\r\n");  // and back out of the box at the end
}

// QLineEdit cuts what is set to it at 32767 characters unless told: a line
// as long as a line may be goes into the box and back out whole.
TEST_F(QtProgram, ALineAtTheLimitGoesThroughTheBoxWhole) {
    std::string line(rtl::TextFile::max_line_length, 'x');
    line[0] = '\xC0';
    line.back() = '\xFF';
    write_file("bufer", line + "\r\n");
    std::string after_show, shown_by_tick;
    run_qt({run([&] { after_show = file_bytes("bufer").value_or("<none>"); }), turn_away(), wait(1000),
            run([&] { shown_by_tick = box_bytes(); }), close()});
    EXPECT_TRUE(after_show == line + "\r\n") << "file -> box -> file: " << after_show.size() << " bytes";
    EXPECT_TRUE(shown_by_tick == line) << "file -> box: " << shown_by_tick.size() << " bytes";
    EXPECT_TRUE(file_bytes("bufer") == line + "\r\n");
}

void press_key(int code, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* window = QGuiApplication::focusWindow();
    qt_handleKeyEvent(window, QEvent::KeyPress, code, modifiers, text);
    qt_handleKeyEvent(window, QEvent::KeyRelease, code, modifiers, text);
}

// The box holds no more than a line may: a paste is cut there and typing
// past it is refused.
TEST_F(QtProgram, ThePasteIsCutAtTheLimitAndTypingPastItIsRefused) {
    write_file("bufer", "\r\n");
    std::size_t pasted = 0, typed = 0, sent = 0;
    run_qt({run([&] {
                QGuiApplication::clipboard()->setText(QString(qsizetype(rtl::TextFile::max_line_length + 10), 'p'));
                press_key(Qt::Key_V, {}, Qt::ControlModifier);
                pasted = box_bytes().size();
                press_key(Qt::Key_Z, QStringLiteral("z"));
                typed = box_bytes().size();
            }),
            click("Button1"), run([&] { sent = file_bytes("bufer").value_or("").size(); }), close()});
    EXPECT_EQ(pasted, rtl::TextFile::max_line_length);
    EXPECT_EQ(typed, rtl::TextFile::max_line_length);
    EXPECT_EQ(sent, rtl::TextFile::max_line_length + 2);
}

// The layer keeps the box's bytes between ticks; typing and an undo each
// make it read them again. The peer writes what the box shows, so the tick
// after it finds its line in the box and leaves the undo history alone; the
// undo then changes the box, and the next tick puts the line back.
TEST_F(QtProgram, TypingAndUndoAreSeenByTheNextTick) {
    write_file("bufer", "abc\r\n");
    std::string after_undo, after_tick;
    run_qt({turn_away(), wait(2000), turn_back(), run([] { press_key(Qt::Key_X, QStringLiteral("x")); }),
            run([] { write_file("bufer", box_bytes() + "\r\n"); }), turn_away(), wait(1000), turn_back(),
            run([&] {
                press_key(Qt::Key_Z, {}, Qt::ControlModifier);
                after_undo = box_bytes();
            }),
            turn_away(), wait(1000), run([&] { after_tick = box_bytes(); }), close()});
    EXPECT_EQ(after_undo, "abc");
    EXPECT_EQ(after_tick, "xabc");
}

TEST_F(QtProgram, TheBoxHoldsTheTextUpToByteZero) {
    write_file("bufer", std::string("ab\0cd\r\n", 7));
    std::string after_show;
    run_qt({run([&] { after_show = file_bytes("bufer").value_or("<none>"); }), close()});
    EXPECT_EQ(after_show, "ab\r\n");
}

TEST_F(QtProgram, TypedAndPastedTextIsWrittenInTheCodePage) {
    write_file("bufer", start_file);
    auto key = [](int code, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        press_key(code, text, modifiers);
    };
    std::string sent;
    QString shown, shown_while_typed;
    run_qt({type("\xCF\xF0\xE8\xE2\xE5\xF2 \x88"),  // "Привет €", typed key by key
            run([&] {
                key(0x6F22, QString::fromUtf8("漢"));
                shown_while_typed = edit_box()->text();
                key(Qt::Key_unknown, QString::fromUtf8("\xF0\x9F\x98\x80"));
                QGuiApplication::clipboard()->setText(QString::fromUtf8("Ωж"));
                key(Qt::Key_V, {}, Qt::ControlModifier);
                key(Qt::Key_unknown, QStringLiteral("!"));  // the cursor after the paste
                shown = edit_box()->text();
            }),
            click("Button1"), run([&] { sent = file_bytes("bufer").value_or("<none>"); }), close()});
    // What the box showed is what was sent: each character the code page
    // lacks shown as its "?" as it came in.
    EXPECT_EQ(shown_while_typed, QString::fromUtf8("Привет €?"));
    EXPECT_EQ(shown, QString::fromUtf8("Привет €???ж!"));
    EXPECT_EQ(sent, "\xCF\xF0\xE8\xE2\xE5\xF2 \x88???\xE6!\r\n");
}

// --- failure reports -----------------------------------------------------------------

// The peer holds the file for reading: the send fails and is reported; while
// the report is open the main window is not active, so the ticks read what the
// peer wrote meanwhile, and leave the failed send's text in the box; once it is
// answered the window is active again, and the close writes what the box holds.
Script held_file_script(std::shared_ptr<int> fd, std::function<void()> while_open, std::function<void()> after) {
    return {type("abc"),
            run([fd] {
                *fd = ::open("bufer", O_RDONLY);
                ASSERT_EQ(::flock(*fd, LOCK_SH | LOCK_NB), 0);
            }),
            click("Button1"),  // the report opens here; the steps go on in its loop
            run([] { write_file("bufer", "peer\r\n"); }),
            wait(1500),
            run(std::move(while_open)),
            run([fd] { ::close(*fd); }),
            answer_report(),
            wait(1200),
            run(std::move(after)),
            close()};
}

TEST_F(QtProgram, AReportKeepsTheTicksReadingAndTheWindowIsActiveAgainAfterIt) {
    write_file("bufer", start_file);
    Outcome expected = run_sim(held_file_script(std::make_shared<int>(-1), [] {}, [] {}));
    write_file("bufer", start_file);

    bool checked = false;
    Outcome outcome = run_qt(held_file_script(std::make_shared<int>(-1), [&] {
        QMessageBox* box = QtPlayer::open_report();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->windowTitle().toStdString(), title());
        EXPECT_FALSE(QtPlayer::form()->isEnabled());
        EXPECT_FALSE(Form1->Active());
        EXPECT_EQ(box_bytes(), "abc");  // the failed send's text, though ticks read "peer"
        checked = true;
    }, [] {
        EXPECT_TRUE(Form1->Active());
        EXPECT_EQ(QtPlayer::focus_name(), "Button1");  // the focus back where it was
    }));
    EXPECT_TRUE(checked);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(tick_runs(outcome.events), tick_runs(expected.events));
    EXPECT_EQ(outcome.reports, std::vector<std::string>{title() + ": I/O error 32."});
    EXPECT_EQ(texts(outcome.reports), texts(expected.reports));
    EXPECT_EQ(file_bytes("bufer"), "abc\r\n");
}

// The peer holds the file for writing when a tick reads: the report opens from
// inside that tick, and the ticks after it, delivered by the report's loop,
// read again once the peer has let go.
Script failing_tick_script(std::shared_ptr<int> fd, std::function<void()> while_open) {
    return {turn_away(),
            run([fd] {
                *fd = ::open("bufer", O_RDONLY);
                ASSERT_EQ(::flock(*fd, LOCK_EX | LOCK_NB), 0);
            }),
            wait(1000),  // the report opens at this tick
            run([fd] {
                ::close(*fd);
                write_file("bufer", "peer\r\n");
            }),
            wait(1200),
            run(std::move(while_open)),
            answer_report(),
            close()};
}

TEST_F(QtProgram, AReportOpenedByATickGetsTheTicksThatFollow) {
    write_file("bufer", start_file);
    Outcome expected = run_sim(failing_tick_script(std::make_shared<int>(-1), [] {}));
    write_file("bufer", start_file);

    std::string box_in_report;
    Outcome outcome = run_qt(failing_tick_script(std::make_shared<int>(-1), [&] { box_in_report = box_bytes(); }));
    EXPECT_EQ(box_in_report, "peer");
    EXPECT_EQ(tick_runs(outcome.events), tick_runs(expected.events));
    EXPECT_EQ(outcome.reports, std::vector<std::string>{title() + ": I/O error 32."});
    EXPECT_EQ(texts(outcome.reports), texts(expected.reports));
    EXPECT_EQ(file_bytes("bufer"), "peer\r\n");
}

// No file at start: the report opens while the window is being built, before
// it is on the screen, and its ticks read the file once the peer has made it.
Script no_file_script(std::function<void()> while_open) {
    return {run(std::move(while_open)), wait(1000), run([] { write_file("bufer", "peer\r\n"); }), wait(1200),
            answer_report(), close()};
}

TEST_F(QtProgram, AReportWhileTheWindowIsBuiltComesBeforeTheWindow) {
    Outcome expected = run_sim(no_file_script([] {}));
    std::string expected_end = file_bytes("bufer").value_or("<none>");
    std::filesystem::remove("bufer");

    bool shown_during_report = true;
    Outcome outcome = run_qt(no_file_script([&] {
        shown_during_report = QtPlayer::form() == nullptr || QtPlayer::form()->isVisible();
    }));
    EXPECT_FALSE(shown_during_report);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(tick_runs(outcome.events), tick_runs(expected.events));
    EXPECT_EQ(outcome.reports, std::vector<std::string>{title() + ": File not found."});
    EXPECT_EQ(texts(outcome.reports), texts(expected.reports));
    EXPECT_EQ(file_bytes("bufer"), expected_end);
}

// Logging off while that report is open: the quit request comes before the
// event loop runs, and the loop ends as soon as it starts.
TEST_F(QtProgram, ALogOffBeforeTheLoopRunsEndsTheProgramOnceItIsShown) {
    Outcome outcome = run_qt({log_off(), answer_report()});
    EXPECT_EQ(outcome.code, 0);
    std::vector<std::string> lifecycle;
    for (const auto& e : outcome.events)
        if (e != on_activate && e.find(".OnTimer ") == std::string::npos) lifecycle.push_back(e);
    EXPECT_EQ(lifecycle, (std::vector<std::string>{on_create, on_show, on_hide}));
    EXPECT_EQ(file_bytes("bufer"), "\r\n");
}

}  // namespace
