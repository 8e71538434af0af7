// The real program, two copies in one folder on an X server, used as a person
// would: typing, pressing the button, moving the focus, closing; observed
// through the exchange file's bytes, the windows the X server shows and a
// screenshot.
//
// Skipped (exit code 77) only when there is no X server to be had or no
// xdotool to type with.
//
// What both real systems show is written once in the end-to-end table
// (tests/e2e/table), which this file's driver runs; here is what only this
// desktop can show.
//
// Sections, in order:
//   Session, EndToEnd   a desktop and a folder of its own, the copies, the
//                     file's bytes, and a person's hands, the reports' too
//   put_…, ReadsOfTheFile   hostile contents for "bufer", and telling a read
//   HostileFolder     a FIFO swapped in before a send, under the cap
//   EndToEnd tests    the window as a person sees it
//   WithoutADisplay   Qt cannot start
//   after main()      attention asked under a window manager until the
//                     activation, the file-size limit, an ending signal
//                     during a write, attention decided from what is read
//   the folder         a folder given, and the menu entry's folder dialog:
//                      the chat there, held open, never entered
//   the table's driver   the end-to-end table on this desktop
#include <QApplication>
#include <QMessageBox>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/table/desktop_driver.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"
#include "ui/qt/qt_window_system.h"
#include "x11_desktop.h"

namespace {

using namespace std::chrono_literals;
using test_support::event_bound;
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

// The cap on the program's address space where the folder holds a hostile
// "bufer": Qt on X takes about 300 MB of it (298 MB at its peak, measured),
// and a program that took a 1 GiB line whole could never fit.
constexpr long long address_space_cap = 512LL << 20;

// A desktop of its own with a folder of its own, and a person's hands on
// it: what the tests here and the table's driver (at the end) act through.
class Session {
public:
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
        ASSERT_TRUE(eventually([&] { return desktop.focus() == window.id; }, event_bound));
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
        EXPECT_EQ(process.wait_exit(event_bound), 0);
    }

    bool file_becomes(const std::string& bytes, std::chrono::milliseconds limit = event_bound) {
        return eventually([&] { return file_bytes("bufer") == bytes; }, limit);
    }

    bool any_report_on_screen() {
        for (const auto& w : desktop.windows())
            if (w.mapped && w.title == title) return true;
        return false;
    }

    // Copies A and B on a file that holds the line, once each has read it at
    // start and written it back at its first show.
    struct Copies {
        std::unique_ptr<Process> a;
        X11Desktop::Window window_a;
        std::unique_ptr<Process> b;
        X11Desktop::Window window_b;
    };
    Copies start_two(const std::string& line) {
        write_file("bufer", line + "\r\n");
        Copies copies;
        copies.a = start();
        copies.window_a = main_window(*copies.a);
        copies.b = start();
        copies.window_b = main_window(*copies.b);
        EXPECT_TRUE(file_becomes(line + "\r\n")) << "the copies did not write the line back";
        return copies;
    }

    std::unique_ptr<Process> start_capped() {
        return Process::with_address_space_limit(FILECHAT_PROGRAM, desktop.display_name(), address_space_cap);
    }

    // The width of a report on the screen, against that of a report saying
    // the text laid out here on Qt's offscreen platform: the X server does
    // not carry a message box's text, but its width follows the text's (the
    // height, the same for any one line, differs between the platforms). The
    // texts compared here differ in width: "File access denied." is 186
    // pixels wide, "I/O error 8." 139.
    int width_on_screen(const X11Desktop::Window& box) { return desktop.geometry(box.id).width; }
    static int width_of_report_saying(const std::string& text) {
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(title), QString::fromUtf8(text), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.show();
        QCoreApplication::processEvents();
        return box.width();
    }

    // Answers a report on the screen that says the text as a person does,
    // and waits until it is gone.
    void answer(const X11Desktop::Window& box, const std::string& text) {
        EXPECT_EQ(width_on_screen(box), width_of_report_saying(text)) << "a report that does not say " << text;
        focus(box);
        keys({"Return"});
        EXPECT_TRUE(eventually([&] { return !is_mapped(box.id); }, event_bound));
    }

    // Answers each report of the process, every one saying that text, until
    // its main window is on the screen with no report over it.
    std::optional<X11Desktop::Window> answer_reports_until_shown(const Process& process, const std::string& text,
                                                                 int& answered) {
        std::optional<X11Desktop::Window> form;
        eventually(
            [&] {
                form.reset();
                bool report_open = false;
                for (const auto& w : desktop.windows()) {
                    if (w.pid != process.pid() || !w.mapped) continue;
                    if (w.title == caption) form = w;
                    if (w.title != title) continue;
                    report_open = true;
                    answer(w, text);
                    ++answered;
                }
                return form.has_value() && !report_open;
            },
            20s);
        return form;
    }

    // Answers the reports that come until none has come for a little while.
    void answer_reports_while_they_come(const Process& process, const std::string& text) {
        for (;;) {
            auto box = desktop.wait_for_window(process.pid(), title, 1500ms);
            if (!box) return;
            answer(*box, text);
        }
    }

    bool is_mapped(unsigned long id) {
        for (const auto& w : desktop.windows())
            if (w.id == id) return w.mapped;
        return false;
    }

    test_support::TempWorkingDir dir_;
    X11Desktop desktop;
};

class EndToEnd : public ::testing::Test, public Session {
protected:
    void SetUp() override {
        if (!desktop.ok()) GTEST_SKIP() << "no X server";
    }
};

// Puts something in place of "bufer" at once, as a rename does.
bool put_in_place(const std::function<bool(const char*)>& make) {
    const char* spare = "bufer.new";
    return make(spare) && ::rename(spare, "bufer") == 0;
}
bool put_fifo() { return put_in_place([](const char* name) { return ::mkfifo(name, 0600) == 0; }); }
bool put_link_to(const char* target) {
    return put_in_place([target](const char* name) { return ::symlink(target, name) == 0; });
}
bool put_file(const std::string& bytes) {
    return put_in_place([&](const char* name) {
        write_file(name, bytes);
        return file_bytes(name) == bytes;
    });
}
// A first line of 1 GiB: a sparse file of zero bytes, none of them a line end.
bool put_gigabyte_line() {
    return put_in_place([](const char* name) {
        int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        bool done = fd >= 0 && ::ftruncate(fd, off_t{1} << 30) == 0;
        if (fd >= 0) ::close(fd);
        return done;
    });
}

// Tells when a program has read "bufer": an open for reading ends in a close
// without a write.
class ReadsOfTheFile {
public:
    ReadsOfTheFile() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, ".", IN_CLOSE_NOWRITE);
    }
    ~ReadsOfTheFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadsOfTheFile(const ReadsOfTheFile&) = delete;
    ReadsOfTheFile& operator=(const ReadsOfTheFile&) = delete;

    // A read of "bufer" within the limit, after those already told.
    bool next(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            alignas(inotify_event) char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (event->len > 0 && std::string(event->name) == "bufer") return true;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (fd_ < 0 || left.count() <= 0) return false;
            pollfd ready{fd_, POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(left.count()));
        }
    }
    // Forgets the reads so far, the test's own among them.
    void forget() {
        char buffer[4096];
        while (fd_ >= 0 && ::read(fd_, buffer, sizeof buffer) > 0) {
        }
    }

private:
    int fd_;
};

// A folder made hostile by its content: the program runs under the address
// space cap and must neither block, grow nor crash (Session::start_capped).
class HostileFolder : public EndToEnd {};

// Swapped in before the active copy sends: the send is refused and reported,
// the text stays in the box, and the close writes it once the file is back.
TEST_F(HostileFolder, AFifoSwappedInBeforeASendIsReportedAndTheTextKept) {
    write_file("bufer", "x\r\n");
    auto a = start_capped();
    auto window = main_window(*a);
    focus(window);
    type("abc");
    ASSERT_TRUE(put_fifo());
    keys({"Tab", "space"});
    auto box = report(*a);
    ASSERT_TRUE(box.has_value()) << "no report";
    EXPECT_TRUE(desktop.answers_pings_throughout(box->id, 1500ms));
    EXPECT_TRUE(desktop.answers_ping(window.id));
    answer(*box, "File access denied.");
    ASSERT_FALSE(any_report_on_screen());
    ASSERT_TRUE(eventually([&] { return desktop.focus() == window.id; }, event_bound));
    ASSERT_TRUE(put_file("peer\r\n"));
    close(*a, window);
    EXPECT_EQ(file_bytes("bufer"), "abc\r\n");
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
    // The icon follows the window onto the screen a moment later.
    EXPECT_TRUE(eventually([&] { return desktop.has_icon(window.id); }, event_bound));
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

// No display to be had: Qt cannot start, and the program ends as a failed
// start does, with exit code 1 and Qt's reason on stderr, touching no file.
TEST(WithoutADisplay, TheProgramEndsWithExitCodeOne) {
    test_support::TempWorkingDir dir;
    Process program(FILECHAT_PROGRAM, "");
    EXPECT_EQ(program.wait_exit(event_bound), 1);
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
    auto [a, window_a, b, window_b] = start_two("hello");
    auto asks = [&](const X11Desktop::Window& window) { return [&] { return desktop.demands_attention(window.id); }; };
    auto activate = [&](const X11Desktop::Window& window) {
        ASSERT_TRUE(desktop.xdotool({"windowactivate", "--sync", std::to_string(window.id)}));
        ASSERT_TRUE(eventually([&] { return desktop.focus() == window.id; }, event_bound));
    };

    activate(window_a);
    EXPECT_TRUE(never(asks(window_b), 1500ms)) << "B asked for the line it wrote back itself";
    type("Hi there");
    click(window_a, scaled(88), scaled(36));  // Button1
    ASSERT_TRUE(file_becomes("Hi there\r\n"));
    auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually(asks(window_b), event_bound)) << "B never asked for attention";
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
    EXPECT_TRUE(eventually([&] { return !desktop.demands_attention(window_b.id); }, event_bound));
    EXPECT_TRUE(never(asks(window_a), 2500ms)) << "A asked for its own message";

    // Minimized, B asks the same way for a line of a third writer.
    ASSERT_TRUE(desktop.xdotool({"windowminimize", "--sync", std::to_string(window_b.id)}));
    write_file("bufer", "from the side\r\n");
    EXPECT_TRUE(eventually(asks(window_b), event_bound)) << "the minimized B never asked";

    close(*b, window_b);
    close(*a, window_a);
}

// Started under a file-size limit (the shell's blocks of 512 bytes): the
// first show's and the close's writes that would pass it are reported with
// 223, the program lives on, and the file stays as it was.
TEST_F(EndToEnd, UnderAFileSizeLimitAWriteThatWouldPassItIsReported) {
    struct Case {
        int blocks;
        std::string file;
    };
    const Case cases[] = {{0, "L\r\nmore\r\n"}, {1, std::string(600, 'z') + "\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("ulimit -f " + std::to_string(c.blocks));
        write_file("bufer", c.file);
        Process a({"sh", "-c", "ulimit -f " + std::to_string(c.blocks) + "; exec \"$0\"", FILECHAT_PROGRAM},
                  desktop.display_name());
        int answered = 0;
        auto window = answer_reports_until_shown(a, "I/O error 223.", answered);
        ASSERT_TRUE(window.has_value()) << "the window never came up";
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(file_bytes("bufer"), c.file);
        desktop.request_close(window->id);
        auto box = report(a);
        ASSERT_TRUE(box.has_value()) << "no report for the close";
        answer(*box, "I/O error 223.");
        EXPECT_EQ(a.wait_exit(event_bound), 0);
        EXPECT_EQ(file_bytes("bufer"), c.file);
    }
}

// A signal that ends the program, sent the moment its first show has
// truncated the file to rewrite it (the room reserved before that tells
// inotify too, and comes before the hold): held back until the file is
// closed, then acted on. The file holds the whole line, never part of it;
// the old contents, had the signal still come before the hold, are sound
// too.
TEST_F(EndToEnd, AnEndingSignalDuringAWriteWaitsForTheClose) {
    const std::string line(std::size_t{1} << 20, 'q');
    const std::string before = line + "\r\nmore\r\n";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        write_file("bufer", before);
        int changes = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(changes, 0);
        ASSERT_GE(::inotify_add_watch(changes, "bufer", IN_MODIFY), 0);
        Process a(FILECHAT_PROGRAM, desktop.display_name());
        // Each change told, until the file is no longer the size it had: the
        // truncation, or what was written after it.
        auto truncated = [&] {
            struct stat now{};
            return ::stat("bufer", &now) == 0 && static_cast<std::size_t>(now.st_size) != before.size();
        };
        auto deadline = std::chrono::steady_clock::now() + test_support::event_bound;
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            pollfd changed{changes, POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (::poll(&changed, 1, static_cast<int>(std::max<long long>(left.count(), 0))) != 1) break;
            char events[4096];
            while (::read(changes, events, sizeof events) > 0) {
            }
            seen = truncated();
        }
        ::close(changes);
        ASSERT_TRUE(seen) << "the first show never rewrote the file";
        ::kill(a.pid(), signal);
        EXPECT_EQ(a.wait_exit(test_support::event_bound), 128 + signal);
        auto left = file_bytes("bufer");
        EXPECT_TRUE(left == line + "\r\n" || left == before)
            << "the file holds " << (left ? left->size() : 0) << " bytes";
    }
}

// What /proc shows of a running copy: where it runs, the command line it
// was started with (a program that started itself again would show its new
// one), and the folders it holds open.
struct Running {
    std::filesystem::path working_directory;
    std::vector<std::string> command_line;
    std::vector<std::filesystem::path> folders_held;
};

Running running(pid_t pid) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    Running r;
    std::error_code ignored;
    r.working_directory = std::filesystem::read_symlink(proc / "cwd", ignored);
    std::string arguments = file_bytes((proc / "cmdline").string()).value_or("");
    for (std::size_t start = 0, end; start < arguments.size(); start = end + 1) {
        end = arguments.find('\0', start);
        if (end == std::string::npos) end = arguments.size();
        r.command_line.push_back(arguments.substr(start, end - start));
    }
    for (const auto& fd : std::filesystem::directory_iterator(proc / "fd", ignored)) {
        auto target = std::filesystem::read_symlink(fd.path(), ignored);
        if (!ignored && std::filesystem::is_directory(target, ignored)) r.folders_held.push_back(target);
    }
    return r;
}

// The program started on a folder chats there and nowhere else: it does not
// enter the folder, nor start itself again, but holds the folder open and
// names its file through it, a folder given by a relative name included.
void expect_chats_in_without_entering(pid_t pid, const std::filesystem::path& started_in,
                                      const std::filesystem::path& chat, const std::vector<std::string>& command) {
    Running r = running(pid);
    EXPECT_EQ(r.working_directory, std::filesystem::canonical(started_in)) << "the program entered another folder";
    EXPECT_EQ(r.command_line, command) << "the program started itself again";
    EXPECT_NE(std::find(r.folders_held.begin(), r.folders_held.end(), std::filesystem::canonical(chat)),
              r.folders_held.end())
        << "the program does not hold the folder it chats in";
}

// A folder given on the command line: the chat is there.
TEST_F(EndToEnd, AFolderGivenIsChattedInWithoutEnteringIt) {
    std::filesystem::create_directory("chat");
    write_file("chat/bufer", "first\r\nsecond\r\n");
    const std::vector<std::string> command{FILECHAT_PROGRAM, "chat"};
    Process given(command, desktop.display_name());
    auto window = main_window(given);
    EXPECT_TRUE(eventually([&] { return file_bytes("chat/bufer") == "first\r\n"; }, event_bound))
        << "the program did not chat in the folder given";
    expect_chats_in_without_entering(given.pid(), dir_.path(), dir_.path() / "chat", command);
    EXPECT_FALSE(std::filesystem::exists("bufer")) << "the program chatted where it was started";
    close(given, window);
    EXPECT_EQ(file_bytes("chat/bufer"), "\r\n") << "the close did not write the empty box";
}

// The menu entry's way in: the desktop's folder dialog first, then the chat
// in the folder chosen, as if started there; nothing in the folder it was
// started in. A cancelled dialog ends the program quietly, touching no file.
TEST_F(EndToEnd, TheMenuEntryAsksForTheFolderFirst) {
    const std::string dialog_title = "filechat: the folder to chat in";
    std::filesystem::create_directory("chat");
    write_file("chat/bufer", "first\r\nsecond\r\n");
    const std::string chat = (dir_.path() / "chat").string();

    Process chosen(std::vector<std::string>{FILECHAT_PROGRAM, "--choose-folder"}, desktop.display_name());
    auto dialog = desktop.wait_for_window(chosen.pid(), dialog_title);
    ASSERT_TRUE(dialog.has_value()) << "no folder dialog";
    focus(*dialog);
    keys({"ctrl+a"});
    type(chat);
    keys({"Return"});
    // The completer's list, where it shows, takes the first Return.
    if (!eventually([&] { return file_bytes("chat/bufer") == "first\r\n"; }, 2s)) keys({"Return"});
    auto window = main_window(chosen);
    EXPECT_TRUE(eventually([&] { return file_bytes("chat/bufer") == "first\r\n"; }, event_bound))
        << "the program did not chat in the folder chosen";
    EXPECT_FALSE(std::filesystem::exists("bufer")) << "the program chatted where it was started";
    expect_chats_in_without_entering(chosen.pid(), dir_.path(), chat, {FILECHAT_PROGRAM, "--choose-folder"});
    close(chosen, window);
    EXPECT_EQ(file_bytes("chat/bufer"), "\r\n") << "the close did not write the empty box";

    Process cancelled(std::vector<std::string>{FILECHAT_PROGRAM, "--choose-folder"}, desktop.display_name());
    dialog = desktop.wait_for_window(cancelled.pid(), dialog_title);
    ASSERT_TRUE(dialog.has_value()) << "no folder dialog";
    focus(*dialog);
    keys({"Escape"});
    EXPECT_EQ(cancelled.wait_exit(event_bound), 0);
    EXPECT_FALSE(std::filesystem::exists("bufer"));
    EXPECT_EQ(file_bytes("chat/bufer"), "\r\n");
}

// What the inactive copy asks for is decided from the lines it reads: a line
// holding a byte 0 (which its box shows only up to there) asks once and not
// again once the user has looked; its own line from the peer asks once the
// peer has said something else in between.
TEST_F(EndToEnd, ALineWithANulAsksOnceAndThisCopysOldLineFromThePeerAsksAgain) {
    ASSERT_TRUE(desktop.start_window_manager()) << "no window manager (openbox)";
    auto [a, window_a, b, window_b] = start_two("hello");
    auto asks = [&] { return desktop.demands_attention(window_b.id); };
    auto activate = [&](const X11Desktop::Window& window) {
        ASSERT_TRUE(desktop.xdotool({"windowactivate", "--sync", std::to_string(window.id)}));
        ASSERT_TRUE(eventually([&] { return desktop.focus() == window.id; }, event_bound));
    };
    activate(window_a);

    write_file("bufer", std::string("a\0b\r\n", 5));
    ASSERT_TRUE(eventually(asks, event_bound)) << "B never asked for the line";
    activate(window_b);
    ASSERT_TRUE(eventually([&] { return !asks(); }, event_bound));
    activate(window_a);
    EXPECT_TRUE(never(asks, 2500ms)) << "B asked again for the line it had read";

    activate(window_b);
    click(window_b, scaled(100), scaled(10));  // into Edit1
    keys({"ctrl+a"});
    type("ok");
    click(window_b, scaled(88), scaled(36));  // Button1
    ASSERT_TRUE(file_becomes("ok\r\n"));
    activate(window_a);
    EXPECT_TRUE(never(asks, 2500ms)) << "B asked for its own line";
    write_file("bufer", "sure\r\n");
    ASSERT_TRUE(eventually(asks, event_bound)) << "B never asked for the peer's line";
    activate(window_b);
    ASSERT_TRUE(eventually([&] { return !asks(); }, event_bound));
    activate(window_a);
    write_file("bufer", "ok\r\n");
    EXPECT_TRUE(eventually(asks, event_bound)) << "B did not ask for its old line from the peer";

    close(*b, window_b);
    close(*a, window_a);
}

// --- the end-to-end table's driver (tests/e2e/table) on this desktop ---

namespace {

using e2e_table::Millis;

class X11Copy final : public e2e_table::Copy {
public:
    explicit X11Copy(Session& session) : session_(session), process_(session.start_capped()) {}

    bool wait_for_report(Millis bound) override {
        report_ = session_.desktop.wait_for_window(process_->pid(), title, bound);
        return report_.has_value();
    }
    std::string report_title() override { return report_ ? report_->title : ""; }
    bool report_answers() override { return report_ && session_.desktop.answers_ping(report_->id); }
    std::optional<int> answer_reports_until_shown(const std::string& text) override {
        int answered = 0;
        window_ = session_.answer_reports_until_shown(*process_, text, answered);
        if (!window_) std::printf("no window after %d reports\n", answered);
        return window_ ? std::optional<int>(answered) : std::nullopt;
    }
    void answer_reports_while_they_come(const std::string& text) override {
        session_.answer_reports_while_they_come(*process_, text);
    }

    bool window_shown_within(Millis bound) override {
        auto window = session_.desktop.wait_for_window(process_->pid(), caption, bound);
        if (window) window_ = window;
        return window.has_value();
    }
    bool window_answers_throughout(Millis period) override {
        return window_ && session_.desktop.answers_pings_throughout(window_->id, period);
    }

    // Every character typed has a key, as on a person's second layout.
    void type(const std::string& utf8) override {
        ASSERT_TRUE(window_.has_value() || window_shown_within(event_bound)) << "no main window";
        session_.desktop.add_keys_for(utf8);
        session_.focus(*window_);
        session_.type(utf8);
    }
    // A click into the box first: a press leaves the focus on the button.
    void replace_text(const std::string& utf8) override {
        ASSERT_TRUE(window_.has_value() || window_shown_within(event_bound)) << "no main window";
        session_.focus(*window_);
        session_.desktop.add_keys_for(utf8);
        ASSERT_TRUE(session_.desktop.xdotool({"windowraise", std::to_string(window_->id)}));
        session_.click(*window_, scaled(100), scaled(10));  // into Edit1
        session_.keys({"ctrl+a"});
        session_.type(utf8);
    }
    std::optional<int> close() override {
        if (!window_ && !window_shown_within(event_bound)) return std::nullopt;
        session_.desktop.request_close(window_->id);
        return process_->wait_exit(event_bound);
    }

    // It runs under the address space cap, which a program that took a line
    // whole could never fit.
    bool memory_bounded() override {
        std::printf("peak while running: %ld KiB resident, %ld KiB of address space\n",
                    process_->status_kib("VmHWM"), process_->status_kib("VmPeak"));
        return !process_->wait_exit(0ms).has_value();
    }

    bool report_open() override {
        for (const auto& w : session_.desktop.windows())
            if (w.pid == process_->pid() && w.mapped && w.title == title) return true;
        return false;
    }
    // The X server does not carry a report's text; its width tells it.
    bool answer_report(const std::string& text) override {
        auto box = session_.desktop.wait_for_window(process_->pid(), title, event_bound);
        if (!box) return false;
        bool says = session_.width_on_screen(*box) == Session::width_of_report_saying(text);
        session_.answer(*box, text);
        return says && !session_.is_mapped(box->id);
    }
    // With no window manager the window takes the focus itself once it is
    // mapped, when the program has seen it mapped: waited for, so that a
    // focus the test moves elsewhere is not taken back by that activation,
    // still on its way.
    bool shown_without_report(Millis bound) override {
        if (!window_shown_within(bound)) return false;
        active_within(bound);
        return !report_open();
    }

    bool activate() override {
        if (!main_window()) return false;
        session_.focus(*window_);
        return session_.desktop.focus() == window_->id;
    }
    bool active_within(Millis bound) override {
        return main_window() && eventually([&] { return session_.desktop.focus() == window_->id; }, bound);
    }
    // Raised first: with no window manager the copies' windows lie one over
    // the other, and the click goes to the one on top.
    void press_button() override {
        if (!main_window()) return;
        EXPECT_TRUE(session_.desktop.xdotool({"windowraise", std::to_string(window_->id)}));
        session_.click(*window_, scaled(88), scaled(36));  // Button1
    }
    // The X server carries neither the box's text nor whether a window takes
    // input: what the box held, its press or close writes.
    std::optional<bool> box_shows(const std::string&, Millis) override { return std::nullopt; }
    std::optional<bool> box_holds(const std::string&, Millis) override { return std::nullopt; }
    std::optional<bool> window_enabled() override { return std::nullopt; }

    void press_key(e2e_table::Key key) override {
        if (!main_window()) return;
        session_.focus(*window_);
        session_.keys({key == e2e_table::Key::tab ? "Tab" : key == e2e_table::Key::enter ? "Return" : "space"});
    }
    // Which control of a window has the focus is Qt's, not the X server's:
    // what is typed next tells.
    std::optional<bool> focus_within(e2e_table::Control, Millis) override { return std::nullopt; }

    bool report_answers_throughout(Millis period) override {
        return report_ && session_.desktop.answers_pings_throughout(report_->id, period);
    }
    std::optional<long> memory_peak_kib() override { return process_->status_kib("VmHWM"); }

    void request_close() override {
        if (main_window()) session_.desktop.request_close(window_->id);
    }
    std::optional<int> exit_code(Millis bound) override { return process_->wait_exit(bound); }

private:
    bool main_window() { return window_.has_value() || window_shown_within(event_bound); }

    Session& session_;
    std::unique_ptr<Process> process_;
    std::optional<X11Desktop::Window> report_, window_;
};

class X11TableDesktop final : public e2e_table::Desktop {
public:
    e2e_table::System system() const override { return e2e_table::System::x11; }
    std::string missing() const override { return session_.desktop.ok() ? "" : "no X server"; }

    std::unique_ptr<e2e_table::Copy> start() override { return std::make_unique<X11Copy>(session_); }
    std::string application_title() const override { return title; }

    std::optional<std::string> exchange() const override { return file_bytes("bufer"); }
    bool exchange_becomes(const std::string& bytes, Millis bound) const override {
        return eventually([&] { return file_bytes("bufer") == bytes; }, bound);
    }
    bool write_exchange(const std::string& bytes) override {
        std::error_code ignored;
        if (std::filesystem::is_directory(std::filesystem::symlink_status("bufer", ignored)))
            std::filesystem::remove("bufer", ignored);  // a rename puts no file over a folder
        return put_file(bytes);
    }
    bool put(e2e_table::Unreadable what) override {
        switch (what) {
            case e2e_table::Unreadable::folder:
                return put_in_place([](const char* name) { return ::mkdir(name, 0700) == 0; });
            case e2e_table::Unreadable::fifo:
                return put_fifo();
            case e2e_table::Unreadable::device:
                return put_link_to("/dev/zero");
            case e2e_table::Unreadable::gigabyte_line:
                return put_gigabyte_line();
            case e2e_table::Unreadable::random_device:
                return put_link_to("/dev/urandom");
        }
        return false;
    }

    bool activate_another() override {
        session_.desktop.focus_nothing();
        return session_.desktop.focus() == 0;
    }
    std::optional<bool> read_within(Millis bound) override { return ReadsOfTheFile().next(bound); }

    // The Linux program shares the file by flock(): a reader's lock is
    // shared, a writer's exclusive.
    bool hold_exchange(e2e_table::Hold how) override {
        release_exchange();
        bool reading = how == e2e_table::Hold::reading;
        held_ = ::open("bufer", (reading ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        return held_ >= 0 && ::flock(held_, (reading ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
    }
    void release_exchange() override {
        if (held_ >= 0) ::close(held_);
        held_ = -1;
    }

    std::optional<e2e_table::ToolRun> tool(const std::string& arguments) override {
        std::vector<std::string> args;
        for (std::size_t at = 0; at <= arguments.size();) {
            std::size_t space = std::min(arguments.find(' ', at), arguments.size());
            args.push_back(arguments.substr(at, space - at));
            at = space + 1;
        }
        auto run = test_support::run_tool(FILECHAT_CLI, args);
        if (run.exit_code < 0) return std::nullopt;
        return e2e_table::ToolRun{run.exit_code, run.out, run.err};
    }

    std::string on_small_disk() override {
        disk_.emplace(session_.dir_.path() / "disk");
        if (!disk_->mounted()) return "no small file system to fill: mounting a tmpfs was refused: " + disk_->reason();
        std::filesystem::current_path(disk_->folder());
        return "";
    }
    void fill_disk() override {
        if (disk_) disk_->fill();
    }
    void free_disk() override {
        if (disk_) disk_->free_up();
    }

    ~X11TableDesktop() override {
        release_exchange();
        if (disk_) std::filesystem::current_path(session_.dir_.path());  // off the disk before it goes
    }

private:
    Session session_;
    std::optional<test_support::SmallDisk> disk_;
    int held_ = -1;
};

}  // namespace

std::unique_ptr<e2e_table::Desktop> e2e_table::make_desktop() { return std::make_unique<X11TableDesktop>(); }
