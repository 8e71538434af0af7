// filechat-cli from the outside, as a script uses it: its arguments, standard
// input and locale in; its exit code, output and the exchange file's bytes out.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "exchange/exchange.h"
#include "rtl/sysutils.h"
#include "support/planted_link.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace {

using namespace std::chrono_literals;
using test_support::file_bytes;
using test_support::run_tool;
using test_support::ToolProcess;
using test_support::ToolResult;
using test_support::write_file;

const std::string tool = FILECHAT_CLI;
const std::string privet_utf8 = "Привет, мир";
const std::string privet_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0";

ToolResult cli(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& locale = "C.UTF-8") {
    return run_tool(tool, args, input, locale);
}

// The first line of a text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Another program's open of "bufer" with its lock, until release().
class Holder {
public:
    explicit Holder(int lock) : fd_(::open("bufer", O_RDONLY | O_CLOEXEC)) {
        EXPECT_EQ(::flock(fd_, lock | LOCK_NB), 0);
    }
    ~Holder() { release(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Lets go after a while, on a thread of its own.
    std::thread release_after(std::chrono::milliseconds delay) {
        return std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            release();
        });
    }

private:
    int fd_;
};

class Cli : public ::testing::Test {
protected:
    test_support::TempWorkingDir dir_;
};

TEST_F(Cli, SendMakesTheWordsTheOnlyLineAndReadPrintsIt) {
    write_file("bufer", "old\r\nsecond\r\n");
    EXPECT_EQ(cli({"send", "two", "words"}).exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "two words\r\n");
    ToolResult read = cli({"read"});
    EXPECT_EQ(read.exit_code, 0);
    EXPECT_EQ(read.out, "two words\n");
    EXPECT_EQ(read.err, "");

    // Standard input's first line, its line end dropped, the rest left alone.
    EXPECT_EQ(cli({"send"}, "from a pipe\r\nnot this\n").exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "from a pipe\r\n");
    EXPECT_EQ(cli({"send"}, "no line end").exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "no line end\r\n");

    // The empty text is a message too: an empty line.
    EXPECT_EQ(cli({"send", ""}).exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "\r\n");
    EXPECT_EQ(cli({"read"}).out, "\n");
    EXPECT_EQ(cli({"send"}, "").exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "\r\n");

    // Options anywhere before "--"; after it, every word is text.
    EXPECT_EQ(cli({"send", "--wait", "0", "--", "--dir", "x"}).exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "--dir x\r\n");
}

// UTF-8 on the terminal, Windows-1251 in the file, both ways.
TEST_F(Cli, TheTerminalsEncodingIsConvertedThroughTheCodePage) {
    EXPECT_EQ(cli({"send", privet_utf8}).exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), privet_1251 + "\r\n");
    EXPECT_EQ(cli({"read"}).out, privet_utf8 + "\n");

    // Characters the code page lacks become "?", never byte 26; "€" and "№" it has.
    EXPECT_EQ(cli({"send", "€ № 中 😀 é"}).exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "\x88 \xB9 ? ? ?\r\n");

    // A control character from the file does not reach the terminal.
    write_file("bufer", "a\x1B]0;x\x07\tb\x98\r\n");
    EXPECT_EQ(cli({"read"}).out, "a?]0;x?\tb?\n");

    // --raw passes bytes as they are, both ways.
    EXPECT_EQ(cli({"read", "--raw"}).out, "a\x1B]0;x\x07\tb\x98\n");
    EXPECT_EQ(cli({"send", "--raw", "\xFF\xCF"}).exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "\xFF\xCF\r\n");
    EXPECT_EQ(cli({"send", "--raw"}, "\x81\x1A\n").exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "\x81\x1A\r\n");

    // A locale without Cyrillic: "?" out, and its own bytes only in.
    write_file("bufer", privet_1251 + "\r\n");
    EXPECT_EQ(cli({"read"}, "", "C").out, "??????, ???\n");
    EXPECT_EQ(cli({"send", "plain"}, "", "C").exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "plain\r\n");
}

// Each bad input: exit 2, a one-line reason and the usage on stderr, and the
// file as it was.
TEST_F(Cli, BadInputIsRefusedAndTheFileLeftAlone) {
    struct Case {
        std::vector<std::string> args;
        std::string input, locale, reason;
    };
    const Case cases[] = {
        {{"send", "a\nb"}, "", "C.UTF-8", "a message is one line"},
        {{"send", "a\rb"}, "", "C.UTF-8", "a message is one line"},
        {{"send", "--raw", "a\r"}, "", "C.UTF-8", "a message is one line"},
        {{"send"}, "a\rb\r\n", "C.UTF-8", "a message is one line"},
        {{"send", "\xD0"}, "", "C.UTF-8", "the text is not valid UTF-8"},  // cut short
        {{"send", "\xC0\xAF"}, "", "C.UTF-8", "the text is not valid UTF-8"},  // overlong
        {{"send", "\xED\xA0\x80"}, "", "C.UTF-8", "the text is not valid UTF-8"},  // a surrogate
        {{"send"}, "\xFF\n", "C.UTF-8", "the text is not valid UTF-8"},
        {{"send", "é"}, "", "C", "the text is not valid ANSI_X3.4-1968"},
        {{"send", "--dir"}, "", "C.UTF-8", "--dir needs a value"},
        {{"read", "--dir="}, "", "C.UTF-8", "--dir needs a folder"},
        {{"send", "--wait", "-1", "x"}, "", "C.UTF-8", "--wait takes a number of seconds from 0 to 86400, not \"-1\""},
        {{"read", "--wait", "soon"}, "", "C.UTF-8", "--wait takes a number of seconds from 0 to 86400, not \"soon\""},
        {{"watch", "--wait", "1"}, "", "C.UTF-8", "watch takes no --wait"},
        {{"read", "extra"}, "", "C.UTF-8", "read takes no text"},
        {{"sned", "x"}, "", "C.UTF-8", "unknown command \"sned\""},
        {{"send", "--loud", "x"}, "", "C.UTF-8", "unknown option \"--loud\""},
        {{}, "", "C.UTF-8", "no command given"},
    };
    write_file("bufer", "kept\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " input " + testing::PrintToString(c.input));
        ToolResult r = cli(c.args, c.input, c.locale);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(first_line(r.err), "filechat-cli: " + c.reason);
        EXPECT_NE(r.err.find("\nusage: filechat-cli send"), std::string::npos);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(file_bytes("bufer"), "kept\r\n");
    }
}

// The window program's failures, with its texts, exit 1.
TEST_F(Cli, FailuresGiveTheWindowProgramsTexts) {
    ToolResult r = cli({"read"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "filechat-cli: File not found.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_bytes("bufer").has_value()) << "read made a file";

    std::filesystem::create_directory("bufer");
    for (const char* command : {"send", "read"}) {
        r = cli({command});
        EXPECT_EQ(r.exit_code, 1) << command;
        EXPECT_EQ(r.err, "filechat-cli: File access denied.\n") << command;
    }
    std::filesystem::remove("bufer");

    // --dir: the folder's own file, and a folder that is not there.
    std::filesystem::create_directory("chat");
    EXPECT_EQ(cli({"send", "--dir", "chat", "there"}).exit_code, 0);
    EXPECT_EQ(file_bytes("chat/bufer"), "there\r\n");
    EXPECT_FALSE(file_bytes("bufer").has_value());
    EXPECT_EQ(cli({"read", "--dir=chat"}).out, "there\n");
    r = cli({"read", "--dir", "no-such-folder"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "filechat-cli: cannot enter the folder no-such-folder: No such file or directory\n");
}

// Someone else's link named "bufer": read and send refused with the window
// program's text, and the file it points at as it was; a link of our own is
// followed.
TEST_F(Cli, SomeoneElsesLinkIsRefusedAndOurOwnFollowed) {
    SKIP_UNLESS_ROOT();
    ASSERT_TRUE(test_support::share_working_dir());
    write_file("target", "token\r\n");
    ASSERT_TRUE(test_support::plant_link("target", "bufer", test_support::nobody));
    for (const char* command : {"read", "send"}) {
        ToolResult r = cli({command, "--wait", "0"});
        EXPECT_EQ(r.exit_code, 1) << command;
        EXPECT_EQ(r.err, "filechat-cli: File access denied.\n") << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_EQ(file_bytes("target"), "token\r\n") << command;
    }
    std::filesystem::remove("bufer");
    ASSERT_TRUE(test_support::plant_link("target", "bufer", ::geteuid()));
    EXPECT_EQ(cli({"read"}).out, "token\n");
    EXPECT_EQ(cli({"send", "mine"}).exit_code, 0);
    EXPECT_EQ(file_bytes("target"), "mine\r\n");
}

// A peer holding the file: refused at once with --wait 0, the file as it was;
// with --wait 2, done once the holder lets go.
TEST_F(Cli, APeerHoldingTheFileIsWaitedForUpToTheWait) {
    write_file("bufer", "kept\r\n");
    {
        Holder reader(LOCK_SH);
        auto start = std::chrono::steady_clock::now();
        ToolResult r = cli({"send", "--wait", "0", "new"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "filechat-cli: I/O error 32.\n");
        EXPECT_EQ(file_bytes("bufer"), "kept\r\n");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << "no retry was asked for";

        // Readers share the file.
        EXPECT_EQ(cli({"read", "--wait", "0"}).out, "kept\n");

        std::thread letting_go = reader.release_after(300ms);
        r = cli({"send", "--wait", "2", "new"});
        letting_go.join();
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(file_bytes("bufer"), "new\r\n");
    }
    {
        Holder writer(LOCK_EX);
        ToolResult r = cli({"read", "--wait", "0.2"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "filechat-cli: I/O error 32.\n");
        std::thread letting_go = writer.release_after(300ms);
        r = cli({"read"});  // the default wait, 2 s
        letting_go.join();
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "new\n");
    }
}

// Whether the process has "bufer" open, as /proc lists its descriptors.
bool holds_exchange_file(pid_t pid) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        auto target = std::filesystem::read_symlink(entry.path(), error);
        if (target.filename() == "bufer") return true;
    }
    return false;
}

// Every change once, in order, whoever makes it and however; nothing twice;
// the file may go and come back; the file is never held between reads.
TEST_F(Cli, WatchPrintsEachChangeOnceInOrder) {
    ToolProcess watch(tool, {"watch"});
    std::string expected;
    // Nothing yet: watch waits for the file to come.
    watch.take_output_for(300ms);
    EXPECT_EQ(watch.out(), "");

    auto change = [&](const std::string& line, const std::function<void()>& how) {
        how();
        expected += line + "\n";
        EXPECT_TRUE(watch.wait_for_output(expected, 2s)) << "waiting for " << line << ", got " << watch.out();
        EXPECT_EQ(watch.out(), expected);
        EXPECT_FALSE(holds_exchange_file(watch.pid()));
    };
    // The watcher reads the file at each change, and a write that falls on
    // such a read is refused: a writer tries again, as a peer does.
    auto send = [](const std::string& line) {
        return [line] {
            auto deadline = std::chrono::steady_clock::now() + 2s;
            for (;;) {
                try {
                    exchange::write_message([&] { return line; });
                    return;
                } catch (const rtl::EInOutError& error) {
                    if (error.ErrorCode != 32 || std::chrono::steady_clock::now() > deadline) throw;
                }
                std::this_thread::sleep_for(5ms);  // a writer's back-off
            }
        };
    };

    change("first", send("first"));
    change("second", send("second"));
    change(privet_utf8, send(privet_1251));
    change("renamed into place", [] {
        write_file("bufer.new", "renamed into place\r\n");
        std::filesystem::rename("bufer.new", "bufer");
    });
    change("by a shell", [] { write_file("bufer", "by a shell\n"); });
    // Gone for a while, then back with another line.
    std::filesystem::remove("bufer");
    watch.take_output_for(1500ms);  // longer than the poll
    EXPECT_EQ(watch.out(), expected);
    change("back", send("back"));
    // The same line again is no change to print.
    send("back")();
    send("")();
    expected += "\n";
    EXPECT_TRUE(watch.wait_for_output(expected, 2s));
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(holds_exchange_file(watch.pid()));
        int fd = ::open("bufer", O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "watch holds the file";
        ::close(fd);
        std::this_thread::sleep_for(60ms);
    }
    EXPECT_EQ(watch.out(), expected) << "a line came twice";

    ::kill(watch.pid(), SIGTERM);
    ToolResult r = watch.finish(2s);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "filechat-cli: File not found.\nfilechat-cli: File not found.\n");  // once each time it went
}

// A writer that holds the file a while: watch waits for it, and prints what
// it wrote once it has let go.
TEST_F(Cli, WatchWaitsOutAWriter) {
    write_file("bufer", "before\r\n");
    ToolProcess watch(tool, {"watch"});
    ASSERT_TRUE(watch.wait_for_output("before\n", 2s));
    int fd = ::open("bufer", O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::write(fd, "slow", 4), 4);
    std::this_thread::sleep_for(300ms);  // the peer's pace, not a synchronisation
    ASSERT_EQ(::write(fd, " writer\r\n", 9), 9);
    ::close(fd);
    EXPECT_TRUE(watch.wait_for_output("before\nslow writer\n", 2s)) << watch.out();
    ::kill(watch.pid(), SIGINT);
    ToolResult r = watch.finish(2s);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "before\nslow writer\n");
    EXPECT_EQ(r.err, "");
}

// The chat's folder removed and made again, as on a share whose folder
// someone re-created: watch goes on in the new one, by its name.
TEST_F(Cli, WatchGoesOnInAFolderMadeAnew) {
    std::filesystem::create_directory("chat");
    write_file("chat/bufer", "first\r\n");
    ToolProcess watch(tool, {"--dir", "chat", "watch"});
    ASSERT_TRUE(watch.wait_for_output("first\n", 2s));
    std::filesystem::remove_all("chat");
    watch.take_output_for(1200ms);  // a look at the folder that is gone
    std::filesystem::create_directory("chat");
    write_file("chat/bufer", "in the new folder\r\n");
    EXPECT_TRUE(watch.wait_for_output("first\nin the new folder\n", 3s)) << watch.out();
    ::kill(watch.pid(), SIGTERM);
    ToolResult r = watch.finish(2s);
    EXPECT_EQ(r.exit_code, 0);
    // The folder gone, told once; its file may be seen gone first, as the
    // removal takes the file before the folder.
    EXPECT_TRUE(r.err == "filechat-cli: Invalid filename.\n" ||
                r.err == "filechat-cli: File not found.\nfilechat-cli: Invalid filename.\n")
        << r.err;
}

// The opens of "bufer" in the working directory, as inotify tells them.
class OpensOfTheFile {
public:
    // The closes too, so that no two events in a row are alike: inotify
    // would make one of them.
    OpensOfTheFile() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, ".", IN_OPEN | IN_CLOSE_NOWRITE);
    }
    ~OpensOfTheFile() { ::close(fd_); }
    OpensOfTheFile(const OpensOfTheFile&) = delete;
    OpensOfTheFile& operator=(const OpensOfTheFile&) = delete;

    // The opens told since the last call.
    int count() {
        int n = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if ((event->mask & IN_OPEN) != 0 && event->len > 0 && std::string(event->name) == "bufer") ++n;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return n;
    }

private:
    int fd_;
};

// A peer that holds the file for long (a writer on another machine that
// hangs): watch tells it once after a few seconds, and its end once; in the
// meantime it looks again less and less often instead of spinning.
TEST_F(Cli, WatchTellsALastingHoldOnceWithoutSpinning) {
    write_file("bufer", "before\r\n");
    ToolProcess watch(tool, {"watch"});
    ASSERT_TRUE(watch.wait_for_output("before\n", 2s));
    OpensOfTheFile opens;
    Holder writer(LOCK_EX);
    opens.count();  // the holder's own
    watch.take_output_for(4500ms);  // the peer's pace, not a synchronisation
    int tries = opens.count();
    EXPECT_GE(tries, 3) << "watch gave up looking";
    EXPECT_LE(tries, 15) << "watch spins while the file is held";
    EXPECT_EQ(watch.err(), "filechat-cli: I/O error 32. A peer has held the file for 3 s; still watching.\n");
    writer.release();
    write_file("bufer", "after\r\n");
    EXPECT_TRUE(watch.wait_for_output("before\nafter\n", 3s)) << watch.out();
    ::kill(watch.pid(), SIGTERM);
    ToolResult r = watch.finish(2s);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err,
              "filechat-cli: I/O error 32. A peer has held the file for 3 s; still watching.\n"
              "filechat-cli: the file is free again.\n");
}

}  // namespace
