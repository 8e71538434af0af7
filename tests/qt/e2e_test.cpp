// The real program, two copies in one folder on an X server, used as a person
// would: typing, pressing the button, moving the focus, closing; observed
// through the exchange file's bytes, the windows the X server shows and a
// screenshot.
//
// Skipped (exit code 77) only when there is no X server to be had or no
// xdotool to type with.
#include <QApplication>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <string>

#include "cli/tool_process.h"
#include "rtl/temp_dir.h"
#include "ui/qt/qt_window_system.h"
#include "x11_desktop.h"

namespace {

using namespace std::chrono_literals;
using test_support::eventually;
using test_support::file_bytes;
using test_support::Process;
using test_support::write_file;
using test_support::X11Desktop;

const std::string caption = "Тенвира_Приложение_1";
const std::string title = "filechat";  // the application title of build/linux/filechat

// The layout follows the measured height of the font's text (13 as designed).
int scaled(int v) {
    static int text_height = ui::qt::QtWindowSystem().text_height({"MS Sans Serif", -11});
    return (v * text_height + 6) / 13;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.ok()) GTEST_SKIP() << "no X server";
    }

    std::unique_ptr<Process> start() { return std::make_unique<Process>(FILECHAT_PROGRAM, desktop.display_name()); }

    X11Desktop::Window main_window(const Process& process) {
        auto window = desktop.wait_for_window(process.pid(), caption);
        EXPECT_TRUE(window.has_value()) << "no main window";
        return window.value_or(X11Desktop::Window{});
    }

    // The report of that process, once one is on the screen.
    std::optional<X11Desktop::Window> report(const Process& process) {
        return desktop.wait_for_window(process.pid(), title);
    }

    void focus(const X11Desktop::Window& window) {
        ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", std::to_string(window.id)}));
        ASSERT_TRUE(eventually([&] { return desktop.focus() == window.id; }, 3s));
    }

    // Moves the window out of the other one's way, as a person drags it.
    void move(const X11Desktop::Window& window, int x, int y) {
        ASSERT_TRUE(desktop.xdotool({"windowmove", std::to_string(window.id), std::to_string(x), std::to_string(y)}));
    }

    void type(const std::string& text) { ASSERT_TRUE(desktop.xdotool({"type", "--delay", "40", text})); }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args{"key", "--delay", "40"};
        args.insert(args.end(), names.begin(), names.end());
        ASSERT_TRUE(desktop.xdotool(args));
    }
    void click(const X11Desktop::Window& window, int x, int y) {
        ASSERT_TRUE(desktop.xdotool(
            {"mousemove", "--window", std::to_string(window.id), std::to_string(x), std::to_string(y), "click", "1"}));
    }

    // The close box; the program ends with exit code 0.
    void close(Process& process, const X11Desktop::Window& window) {
        desktop.request_close(window.id);
        EXPECT_EQ(process.wait_exit(10s), 0);
    }

    bool file_becomes(const std::string& bytes, std::chrono::milliseconds limit = 5s) {
        return eventually([&] { return file_bytes("bufer") == bytes; }, limit);
    }

    bool any_report_on_screen() {
        for (const auto& w : desktop.windows())
            if (w.mapped && w.title == title) return true;
        return false;
    }

    test_support::TempWorkingDir dir_;
    X11Desktop desktop;
};

// A message goes from the active copy to the inactive one within about a
// second; the active one reads nothing.
TEST_F(EndToEnd, AMessageTypedInOneCopyReachesTheOther) {
    write_file("bufer", "hello\r\n");
    auto a = start();
    auto window_a = main_window(*a);
    auto b = start();
    auto window_b = main_window(*b);
    ASSERT_TRUE(file_becomes("hello\r\n"));  // each read it at start and wrote it back at its first show
    move(window_b, 301, 400);

    focus(window_a);
    type("Hi there");
    click(window_a, scaled(88), scaled(36));  // Button1
    ASSERT_TRUE(file_becomes("Hi there\r\n"));
    auto sent = std::chrono::steady_clock::now();

    // B is not active: its box shows the message at its next tick.
    std::this_thread::sleep_until(sent + 1600ms);
    focus(window_b);
    // Now B is active and reads no more: what the peer writes meanwhile stays out of its box.
    write_file("bufer", "while B is active\r\n");
    std::this_thread::sleep_for(1600ms);
    EXPECT_FALSE(any_report_on_screen());
    close(*b, window_b);
    EXPECT_EQ(file_bytes("bufer"), "Hi there\r\n");  // what B's box held

    // A has not been active since B took the focus: it reads B's last line too.
    std::this_thread::sleep_for(1600ms);
    close(*a, window_a);
    EXPECT_EQ(file_bytes("bufer"), "Hi there\r\n");
}

// Cyrillic typed in A is written as Windows-1251 bytes and comes back whole
// out of B's box.
TEST_F(EndToEnd, CyrillicTextTravelsAsWindows1251) {
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0";  // "Привет, мир"
    desktop.add_keys_for("Привет, мир");  // a Cyrillic layout
    write_file("bufer", "x\r\n");
    auto a = start();
    auto window_a = main_window(*a);
    auto b = start();
    auto window_b = main_window(*b);
    move(window_b, 301, 400);

    focus(window_a);
    type("Привет, мир");
    keys({"Tab", "Return"});  // Enter on the focused button presses it
    ASSERT_TRUE(file_becomes(cp1251 + "\r\n"));
    std::this_thread::sleep_for(1600ms);
    close(*b, window_b);
    EXPECT_EQ(file_bytes("bufer"), cp1251 + "\r\n");
    close(*a, window_a);
}

// No file at start: the report, titled with the application title, is on
// the screen before the main window; answered, the window comes up and the
// first show makes the file.
TEST_F(EndToEnd, AReportAtStartComesBeforeTheWindow) {
    auto a = start();
    auto box = report(*a);
    ASSERT_TRUE(box.has_value()) << "no report";
    EXPECT_FALSE(desktop.wait_for_window(a->pid(), caption, 300ms).has_value());
    focus(*box);
    keys({"Return"});
    auto window = main_window(*a);
    ASSERT_TRUE(file_becomes("\r\n"));
    focus(window);
    type("bye");
    close(*a, window);
    EXPECT_EQ(file_bytes("bufer"), "bye\r\n");
}

// The peer holds the file: the send is reported, the ticks go on reading while
// the report is open, and the window is usable again after it.
TEST_F(EndToEnd, WhileAReportIsOpenTheTicksGoOnReading) {
    write_file("bufer", "x\r\n");
    auto a = start();
    auto window = main_window(*a);
    focus(window);
    type("abc");
    int held = ::open("bufer", O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_SH | LOCK_NB), 0);
    keys({"Tab", "space"});
    auto box = report(*a);
    ASSERT_TRUE(box.has_value()) << "no report";
    write_file("bufer", "peer\r\n");
    std::this_thread::sleep_for(1600ms);
    ::close(held);
    focus(*box);
    keys({"Return"});
    ASSERT_TRUE(eventually([&] { return !any_report_on_screen(); }, 5s));
    // The window that was active when the report opened is active again.
    EXPECT_TRUE(eventually([&] { return desktop.focus() == window.id; }, 3s));
    close(*a, window);
    EXPECT_EQ(file_bytes("bufer"), "peer\r\n");  // the tick's line replaced the unsent "abc"
}

// The window as the X server has it, and every byte of a line through it.
TEST_F(EndToEnd, TheWindowAsAPersonSeesIt) {
    std::string line;
    for (int b = 1; b < 256; ++b)
        if (b != 10 && b != 13 && b != 26) line.push_back(static_cast<char>(b));
    write_file("bufer", line + "\r\nmore\r\n");
    auto a = start();
    auto window = main_window(*a);
    ASSERT_TRUE(file_becomes(line + "\r\n"));

    EXPECT_EQ(window.title, caption);
    EXPECT_EQ(desktop.wm_class(window.id), std::make_pair(title, title));
    EXPECT_TRUE(desktop.has_icon(window.id));
    auto geometry = desktop.geometry(window.id);
    EXPECT_EQ(std::make_pair(geometry.width, geometry.height), std::make_pair(scaled(393), scaled(49)));
    auto [min, max] = desktop.size_hints(window.id);
    EXPECT_EQ(std::make_pair(min.width, min.height), std::make_pair(scaled(393), scaled(49)));
    EXPECT_EQ(std::make_pair(max.width, max.height), std::make_pair(scaled(393), scaled(49)));

    if (test_support::have_program("import")) {
        std::string shot = (dir_.path() / "window.png").string();
        std::string command = "DISPLAY=" + desktop.display_name() + " import -window " + std::to_string(window.id) +
                              " " + shot;
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(test_support::png_size(shot), std::make_pair(scaled(393), scaled(49)));
    }
    close(*a, window);
}

// filechat-cli is a peer like a second window: a line sent from the window is
// what it reads, and what it sends shows in the box of a window that is not
// active at its next tick; Cyrillic goes as Windows-1251 in the file and
// UTF-8 on the terminal.
TEST_F(EndToEnd, TheCommandLinePeerTalksWithTheWindow) {
    const std::string privet_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0";
    const std::string hello_1251 = "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9";  // "Здравствуй"
    auto cli = [](const std::vector<std::string>& args) { return test_support::run_tool(FILECHAT_CLI, args); };
    desktop.add_keys_for("Привет, мир");
    write_file("bufer", "start\r\n");
    auto a = start();
    auto window_a = main_window(*a);
    auto b = start();
    auto window_b = main_window(*b);
    ASSERT_TRUE(file_becomes("start\r\n"));
    move(window_b, 301, 400);

    focus(window_a);
    type("Привет, мир");
    keys({"Tab", "Return"});
    ASSERT_TRUE(file_becomes(privet_1251 + "\r\n"));
    EXPECT_EQ(cli({"read"}).out, "Привет, мир\n");
    keys({"Tab"});  // back to the box
    type("Hi there");
    click(window_a, scaled(88), scaled(36));  // Button1
    ASSERT_TRUE(file_becomes("Hi there\r\n"));
    auto read = cli({"read"});
    EXPECT_EQ(read.exit_code, 0);
    EXPECT_EQ(read.out, "Hi there\n");

    // A is no longer active: the tool's line reaches its box.
    focus(window_b);
    std::this_thread::sleep_for(300ms);  // A's box may take the old line at its tick meanwhile
    ASSERT_EQ(cli({"send", "Здравствуй"}).exit_code, 0);
    ASSERT_EQ(file_bytes("bufer"), hello_1251 + "\r\n");
    std::this_thread::sleep_for(1300ms);  // one tick of A, with room
    close(*a, window_a);
    EXPECT_EQ(file_bytes("bufer"), hello_1251 + "\r\n") << "A's box did not show the tool's line";
    close(*b, window_b);
    EXPECT_EQ(file_bytes("bufer"), "\r\n");  // B, active all along, read nothing
}

// No display to be had: Qt cannot start, and the program ends as a failed
// start does, with exit code 1 and Qt's reason on stderr, touching no file.
TEST(WithoutADisplay, TheProgramEndsWithExitCodeOne) {
    test_support::TempWorkingDir dir;
    Process program(FILECHAT_PROGRAM, "");
    EXPECT_EQ(program.wait_exit(10s), 1);
    EXPECT_FALSE(file_bytes("bufer").has_value());
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) {
        if (!test_support::have_program("xdotool")) {
            std::puts("skipped: xdotool is missing");
            return 77;
        }
        if (!test_support::have_program("Xvfb") && std::getenv("DISPLAY") == nullptr) {
            std::puts("skipped: no Xvfb and no display");
            return 77;
        }
    }
    // The test itself measures fonts on Qt's offscreen platform; the programs
    // it starts get the X display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "e2e";
    static char* qt_argv[] = {name, nullptr};
    int qt_argc = 1;
    QApplication application(qt_argc, qt_argv);
    return RUN_ALL_TESTS();
}

namespace {

// True when the condition held at no moment within the time.
bool never(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return !eventually(condition, limit);
}

}  // namespace

// Under a window manager: the peer's message makes the inactive copy's window
// ask for attention at its next tick, until it is activated. The sender never
// asks for its own message, neither as it sends nor as it reads it back; the
// first show's write-back read back asks nothing. A minimized copy asks too.
TEST_F(EndToEnd, APeersMessageAsksTheInactiveCopyForAttentionUntilItIsActivated) {
    ASSERT_TRUE(desktop.start_window_manager()) << "no window manager (openbox)";
    write_file("bufer", "hello\r\n");
    auto a = start();
    auto window_a = main_window(*a);
    auto b = start();
    auto window_b = main_window(*b);
    ASSERT_TRUE(file_becomes("hello\r\n"));
    auto asks = [&](const X11Desktop::Window& window) { return [&] { return desktop.demands_attention(window.id); }; };
    auto activate = [&](const X11Desktop::Window& window) {
        ASSERT_TRUE(desktop.xdotool({"windowactivate", "--sync", std::to_string(window.id)}));
        ASSERT_TRUE(eventually([&] { return desktop.focus() == window.id; }, 3s));
    };

    activate(window_a);
    EXPECT_TRUE(never(asks(window_b), 1500ms)) << "B asked for the line it wrote back itself";
    type("Hi there");
    click(window_a, scaled(88), scaled(36));  // Button1
    ASSERT_TRUE(file_becomes("Hi there\r\n"));
    auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually(asks(window_b), 3s)) << "B never asked for attention";
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    std::printf("B asked for attention %lld ms after the send\n", static_cast<long long>(waited.count()));
    EXPECT_LT(waited, 1600ms);
    EXPECT_FALSE(desktop.demands_attention(window_a.id));
    EXPECT_EQ(desktop.focus(), window_a.id) << "asking took the focus";
    // A second message before the user looks asks again: B goes on asking.
    click(window_a, scaled(100), scaled(10));  // into Edit1
    type("And again");
    click(window_a, scaled(88), scaled(36));
    ASSERT_TRUE(file_becomes("And again\r\n"));
    EXPECT_TRUE(never([&] { return !desktop.demands_attention(window_b.id); }, 1500ms)) << "B stopped asking";

    // B's activation ends the request; A, inactive now, reads its own line back.
    activate(window_b);
    EXPECT_TRUE(eventually([&] { return !desktop.demands_attention(window_b.id); }, 2s));
    EXPECT_TRUE(never(asks(window_a), 2500ms)) << "A asked for its own message";

    // Minimized, B asks the same way for a line of a third writer.
    ASSERT_TRUE(desktop.xdotool({"windowminimize", "--sync", std::to_string(window_b.id)}));
    write_file("bufer", "from the side\r\n");
    EXPECT_TRUE(eventually(asks(window_b), 3s)) << "the minimized B never asked";

    close(*b, window_b);
    close(*a, window_a);
}
