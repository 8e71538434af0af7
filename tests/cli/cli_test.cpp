// filechat-cli from the outside, as a script uses it: its arguments, standard
// input and locale in; its exit code, output and the exchange file's bytes out.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "exchange/chat.h"
#include "rtl/sysutils.h"
#include "support/planted_link.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace {

using namespace std::chrono_literals;
using test_support::event_bound;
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
    write_file("bufer", "old\r\n");
    EXPECT_EQ(cli({"send"}, "\n").exit_code, 0);  // an empty line from standard input too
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

    // "€" and "№" it has; a "?" is sent as it is (what it lacks is refused:
    // BadInputIsRefusedAndTheFileLeftAlone).
    EXPECT_EQ(cli({"send", "€ № ?"}).exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "\x88 \xB9 ?\r\n");

    // A control character from the file does not reach the terminal.
    write_file("bufer", "a\x1B]0;x\x07\tb\x98\r\n");
    EXPECT_EQ(cli({"read"}).out, "a?]0;x?\tb?\n");

    // --raw passes bytes as they are, both ways.
    EXPECT_EQ(cli({"read", "--raw"}).out, "a\x1B]0;x\x07\tb\x98\n");
    EXPECT_EQ(cli({"send", "--raw", "\xFF\xCF"}).exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "\xFF\xCF\r\n");
    EXPECT_EQ(cli({"send", "--raw"}, "\x81\x1B\n").exit_code, 0);
    EXPECT_EQ(file_bytes("bufer"), "\x81\x1B\r\n");
    EXPECT_EQ(cli({"send", "--raw", "caf\u00e9 \u4e2d"}).exit_code, 0);  // UTF-8's bytes, not refused
    EXPECT_EQ(file_bytes("bufer"), "caf\xC3\xA9 \xE4\xB8\xAD\r\n");

}

// Where the locale says nothing of the terminal (C, POSIX, none) or names one
// that is not installed (as ssh passes on another machine's LANG) without
// naming another encoding, the terminal speaks UTF-8.
TEST_F(Cli, ALocaleThatSaysNothingOrIsMissingIsTakenAsUtf8) {
    // Not installed on a fresh system; taken as UTF-8 all the same if it is.
    for (std::string locale : {"C", "POSIX", "", "ru_RU.UTF-8", "xx_YY.utf8", "xx_YY"}) {
        SCOPED_TRACE("LC_ALL=" + locale);
        ToolResult sent = run_tool(tool, {"send", privet_utf8}, "", locale.empty() ? "C" : locale);
        EXPECT_EQ(sent.exit_code, 0) << sent.err;
        EXPECT_EQ(file_bytes("bufer"), privet_1251 + "\r\n");
        EXPECT_EQ(cli({"read"}, "", locale.empty() ? "C" : locale).out, privet_utf8 + "\n");
    }
}

// A locale that names another encoding: that encoding where the locale is
// installed (here KOI8-R, made with localedef into a folder of the test's
// own); where it is not, a clear message that names it and --raw, no usage
// text, exit 2, the file as it was; --raw still works.
TEST_F(Cli, ALocalesOwnEncodingIsUsedOrItsAbsenceToldPlainly) {
    const std::string privet_koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2";
    write_file("bufer", "kept\r\n");
    ToolResult missing = cli({"send", "x"}, "", "ru_RU.KOI8-R");
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err,
              "filechat-cli: the locale ru_RU.KOI8-R is not installed here, so its encoding KOI8-R cannot be used; "
              "install the locale, set a UTF-8 locale, or pass --raw for the file's bytes as they are\n");
    EXPECT_EQ(cli({"read"}, "", "ru_RU.KOI8-R").exit_code, 2);
    EXPECT_EQ(file_bytes("bufer"), "kept\r\n");
    EXPECT_EQ(cli({"read", "--raw"}, "", "ru_RU.KOI8-R").out, "kept\n");

    std::filesystem::create_directory("locales");
    std::string make = "localedef -i ru_RU -f KOI8-R locales/ru_RU.KOI8-R >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot make ru_RU.KOI8-R";
    ::setenv("LOCPATH", (dir_.path() / "locales").c_str(), 1);
    ToolResult sent = cli({"send", privet_koi8}, "", "ru_RU.KOI8-R");
    ToolResult read = cli({"read"}, "", "ru_RU.KOI8-R");
    ::unsetenv("LOCPATH");
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    EXPECT_EQ(read.out, privet_koi8 + "\n");
    EXPECT_EQ(file_bytes("bufer"), privet_1251 + "\r\n");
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
        // Bytes that every reader (byte 26) or the window program (byte 0)
        // would end the line at, raw or not.
        {{"send", "abc\x1a" "def"}, "", "C.UTF-8", "a message cannot hold byte 26 (Ctrl+Z)"},
        {{"send", "--raw", "abc\x1a"}, "", "C.UTF-8", "a message cannot hold byte 26 (Ctrl+Z)"},
        {{"send", "--raw"}, "\x1a\n", "C.UTF-8", "a message cannot hold byte 26 (Ctrl+Z)"},
        {{"send"}, std::string("a\0b\n", 4), "C.UTF-8", "a message cannot hold byte 0"},
        {{"send", "--raw"}, std::string("\0\n", 2), "C.UTF-8", "a message cannot hold byte 0"},
        {{"send"}, std::string("a\0b\n", 4), "C", "a message cannot hold byte 0"},
        // No line at all is no message (an empty line is the empty one).
        {{"send"}, "", "C.UTF-8", "no text given, and standard input is empty"},
        {{"send", "--raw", "--"}, "", "C.UTF-8", "no text given, and standard input is empty"},
        {{"send", "\xD0"}, "", "C.UTF-8", "the text is not valid UTF-8"},  // cut short
        {{"send", "\xC0\xAF"}, "", "C.UTF-8", "the text is not valid UTF-8"},  // overlong
        {{"send", "\xED\xA0\x80"}, "", "C.UTF-8", "the text is not valid UTF-8"},  // a surrogate
        {{"send"}, "\xFF\n", "C.UTF-8", "the text is not valid UTF-8"},
        {{"send", "\xE9"}, "", "C", "the text is not valid UTF-8"},
        // A character Windows-1251 lacks: named, the first of them, never
        // sent as "?" or a look-alike.
        {{"send", "€ № 中 😀 é"}, "", "C.UTF-8", "the text holds \"中\" (U+4E2D), which code page 1251 cannot hold"},
        {{"send", "caf\u00e9"}, "", "C", "the text holds \"\u00e9\" (U+00E9), which code page 1251 cannot hold"},
        {{"send"}, "ok \U0001F600\n", "C.UTF-8", "the text holds \"\U0001F600\" (U+1F600), which code page 1251 cannot hold"},
        {{"send", "a\u0085b"}, "", "C.UTF-8", "the text holds \"?\" (U+0085), which code page 1251 cannot hold"},
        {{"send", "--dir"}, "", "C.UTF-8", "--dir needs a value"},
        {{"read", "--dir="}, "", "C.UTF-8", "--dir needs a folder"},
        {{"send", "--wait", "-1", "x"}, "", "C.UTF-8", "--wait takes a number of seconds from 0 to 86400, not \"-1\""},
        {{"read", "--wait", "soon"}, "", "C.UTF-8", "--wait takes a number of seconds from 0 to 86400, not \"soon\""},
        {{"read", "--wait=86400.5"}, "", "C.UTF-8", "--wait takes a number of seconds from 0 to 86400, not \"86400.5\""},
        {{"watch", "--wait", "1"}, "", "C.UTF-8", "watch takes no --wait"},
        {{"read", "extra"}, "", "C.UTF-8", "read takes no text"},
        {{"sned", "x"}, "", "C.UTF-8", "unknown command \"sned\""},
        {{"send", "--loud", "x"}, "", "C.UTF-8", "unknown option \"--loud\""},
        {{}, "", "C.UTF-8", "no command given"},
    };
    // A plain decimal number of seconds, nothing else a C library would take.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const char* wait : {"0x10", " 1", "1 ", "+2", "-0", "1e-400", "1e3", "inf", "nan", "1,5", "1.2.3", ".", ""})
        all.push_back({{"send", "--wait=" + std::string(wait), "x"}, "", "C.UTF-8",
                       "--wait takes a number of seconds from 0 to 86400, not \"" + std::string(wait) + "\""});
    write_file("bufer", "kept\r\n");
    for (const Case& c : all) {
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
        r = cli({command}, "x\n");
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
        ToolResult r = cli({command, "--wait", "0"}, "x\n");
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
        EXPECT_TRUE(watch.wait_for_output(expected, event_bound)) << "waiting for " << line << ", got " << watch.out();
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
                    exchange::Chat(".").send(line);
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
    EXPECT_TRUE(watch.wait_for_output(expected, event_bound));
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(holds_exchange_file(watch.pid()));
        int fd = ::open("bufer", O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "watch holds the file";
        ::close(fd);
        std::this_thread::sleep_for(60ms);
    }
    EXPECT_EQ(watch.out(), expected) << "a line came twice";

    ::kill(watch.pid(), SIGTERM);
    ToolResult r = watch.finish(event_bound);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "filechat-cli: File not found.\nfilechat-cli: File not found.\n");  // once each time it went
}

// A writer that holds the file a while: watch waits for it, and prints what
// it wrote once it has let go.
TEST_F(Cli, WatchWaitsOutAWriter) {
    write_file("bufer", "before\r\n");
    ToolProcess watch(tool, {"watch"});
    ASSERT_TRUE(watch.wait_for_output("before\n", event_bound));
    int fd = ::open("bufer", O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::write(fd, "slow", 4), 4);
    std::this_thread::sleep_for(300ms);  // the peer's pace, not a synchronisation
    ASSERT_EQ(::write(fd, " writer\r\n", 9), 9);
    ::close(fd);
    EXPECT_TRUE(watch.wait_for_output("before\nslow writer\n", event_bound)) << watch.out();
    ::kill(watch.pid(), SIGINT);
    ToolResult r = watch.finish(event_bound);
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
    ASSERT_TRUE(watch.wait_for_output("first\n", event_bound));
    std::filesystem::remove_all("chat");
    watch.take_output_for(1200ms);  // a look at the folder that is gone
    std::filesystem::create_directory("chat");
    write_file("chat/bufer", "in the new folder\r\n");
    EXPECT_TRUE(watch.wait_for_output("first\nin the new folder\n", event_bound)) << watch.out();
    ::kill(watch.pid(), SIGTERM);
    ToolResult r = watch.finish(event_bound);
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
    ASSERT_TRUE(watch.wait_for_output("before\n", event_bound));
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
    EXPECT_TRUE(watch.wait_for_output("before\nafter\n", event_bound)) << watch.out();
    ::kill(watch.pid(), SIGTERM);
    ToolResult r = watch.finish(event_bound);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err,
              "filechat-cli: I/O error 32. A peer has held the file for 3 s; still watching.\n"
              "filechat-cli: the file is free again.\n");
}

}  // namespace

namespace {

// The tool run by the shell, as "$0", with the redirections and limits a
// script would set.
ToolResult shell(const std::string& script, const std::string& input = "") {
    return run_tool("/bin/sh", {"-c", script, tool}, input);
}

// A standard stream that fails (closed, full, a broken pipe, a file-size
// limit; standard input closed or a folder) ends the command with exit 1 and
// the cause on standard error, and the file as it was.
TEST_F(Cli, AFailedStandardStreamEndsWithOneAndItsCause) {
    int broken[2];
    ASSERT_EQ(::pipe(broken), 0);
    ::close(broken[0]);  // no reader: a write gets EPIPE
    const std::string to_broken_pipe = " >&" + std::to_string(broken[1]);
    const std::string cannot_write = "filechat-cli: cannot write to standard output: ";
    const std::string cannot_read = "filechat-cli: cannot read standard input: ";
    struct Case {
        std::string script;
        std::string err;
    };
    const Case cases[] = {
        {"exec \"$0\" read >&-", cannot_write + "Bad file descriptor\n"},
        {"exec \"$0\" read >/dev/full", cannot_write + "No space left on device\n"},
        {"exec \"$0\" read" + to_broken_pipe, cannot_write + "Broken pipe\n"},
        {"ulimit -f 0; exec \"$0\" read >out", cannot_write + "File too large\n"},
        {"exec \"$0\" watch >/dev/full", cannot_write + "No space left on device\n"},
        {"exec \"$0\" --help >/dev/full", cannot_write + "No space left on device\n"},
        {"exec \"$0\" --version >&-", cannot_write + "Bad file descriptor\n"},
        {"exec \"$0\" read >&- 2>&-", ""},
        {"exec \"$0\" send <&-", cannot_read + "Bad file descriptor\n"},
        {"exec \"$0\" send <.", cannot_read + "Is a directory\n"},
    };
    write_file("bufer", "kept\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ToolResult r = shell(c.script);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(file_bytes("bufer"), "kept\r\n");
    }
    ::close(broken[1]);
}

// Standard input is read in blocks up to its first line end; a file is left
// just after that line, so a script that reads on gets the rest.
TEST_F(Cli, AFileOnStandardInputIsLeftJustAfterTheLineSent) {
    const std::string long_line(200000, 'w');  // several blocks
    write_file("input", "first\r\n" + long_line + "\nthe rest\nand more");
    ToolResult r = shell("{ \"$0\" send && cp bufer first && \"$0\" send && cat; } <input");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(file_bytes("first"), "first\r\n");
    EXPECT_TRUE(file_bytes("bufer") == long_line + "\r\n");
    EXPECT_EQ(r.out, "the rest\nand more");
}

// A send that does not fit, on a full disk or under a file-size limit, fails
// with the code it always failed with, and the previous message stays byte
// for byte; an absent file stays absent. One that fits goes through.
TEST_F(Cli, ASendThatDoesNotFitKeepsThePreviousMessage) {
    const std::string previous = "previous message\r\n";
    {
        test_support::SmallDisk disk(dir_.path() / "disk");
        SKIP_UNLESS_MOUNTED(disk);
        const std::string long_text(40000, 'x');  // more than the file's own room, less than the disk
        write_file("long", long_text + "\n");
        std::filesystem::current_path(disk.folder());
        write_file("bufer", previous);
        disk.fill();
        ToolResult r = shell("exec \"$0\" send <../long");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "filechat-cli: I/O error 112.\n");
        EXPECT_EQ(file_bytes("bufer"), previous);
        EXPECT_EQ(cli({"read"}).out, "previous message\n");
        // What fits in the file's own room still goes.
        EXPECT_EQ(cli({"send", "short"}).exit_code, 0);
        EXPECT_EQ(file_bytes("bufer"), "short\r\n");

        std::filesystem::remove("bufer");
        disk.fill();
        r = cli({"send", "new"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "filechat-cli: I/O error 112.\n");
        EXPECT_FALSE(file_bytes("bufer")) << "a file was left by a send that did not fit";
        disk.free_up();
        EXPECT_EQ(shell("exec \"$0\" send <../long").exit_code, 0);
        EXPECT_TRUE(file_bytes("bufer") == long_text + "\r\n");
        std::filesystem::current_path(dir_.path());
    }
    // The shell's limit is in blocks of 512 bytes.
    struct Case {
        int blocks;
        std::size_t text_size;
        int exit_code;
    };
    const Case cases[] = {{0, 1, 1}, {0, 0, 1}, {1, 510, 0}, {1, 511, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks) + " blocks, " + std::to_string(c.text_size) + " bytes");
        write_file("bufer", previous);
        const std::string text(c.text_size, 't');
        ToolResult r = shell("ulimit -f " + std::to_string(c.blocks) + "; exec \"$0\" send", text + "\n");
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.exit_code == 0 ? "" : "filechat-cli: I/O error 223.\n");
        EXPECT_TRUE(file_bytes("bufer") == (c.exit_code == 0 ? text + "\r\n" : previous));
    }
}

// A file's changes, as inotify tells them.
class FileChanges {
public:
    explicit FileChanges(const char* name) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, name, IN_MODIFY | IN_CLOSE_WRITE) >= 0;
    }
    ~FileChanges() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileChanges(const FileChanges&) = delete;
    FileChanges& operator=(const FileChanges&) = delete;

    bool watching() const { return watching_; }
    // Waits up to 10 s for the first change.
    bool changed() {
        pollfd change{fd_, POLLIN, 0};
        return ::poll(&change, 1, 10000) == 1;
    }
    // Whether, as far as the changes so far tell, the file may be being
    // written: changed and not yet closed after writing.
    bool write_under_way() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                modified_ = modified_ || (event->mask & IN_MODIFY) != 0;
                closed_ = closed_ || (event->mask & IN_CLOSE_WRITE) != 0;
                at += sizeof(inotify_event) + event->len;
            }
        return modified_ && !closed_;
    }

private:
    int fd_;
    bool watching_ = false;
    bool modified_ = false;
    bool closed_ = false;
};

// A signal that ends the tool, sent at any moment of a 1 MiB send, never
// leaves part of the line: the file holds the previous message or the new
// one. Some runs wait for the write to start before they send it (inotify
// tells); a run whose signal demonstrably came while the file was being
// written, and ended the tool, must leave the whole new line, and at least one
// run must be such.
TEST_F(Cli, ASignalDuringASendNeverLeavesPartOfTheLine) {
    const std::string previous = "previous message\r\n";
    const std::string text(std::size_t{1} << 20, 'm');
    write_file("input", text + "\n");
    // How long a whole send takes here, so that the signals fall all over it.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(shell("exec \"$0\" send <input").exit_code, 0);
    auto whole = std::chrono::steady_clock::now() - start;
    int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
    constexpr int runs = 60;
    int during_write = 0;
    for (int i = 0; i < runs; ++i) {
        write_file("bufer", previous);
        FileChanges changes("bufer");
        ASSERT_TRUE(changes.watching());
        ToolProcess send("/bin/sh", {"-c", "exec \"$0\" send <input", tool});
        if (i % 3 == 2) {
            // The first change of the file: the truncation.
            EXPECT_TRUE(changes.changed()) << "run " << i << ": the send never wrote";
        } else {
            // The moment of the signal goes from the send's start to a little past its end.
            std::this_thread::sleep_for(whole * i / (runs - 10));
        }
        // Truncated (a size the previous message does not have: the writes
        // go in blocks of 128 bytes) before the look at the events, and not
        // closed by then. (The room's reservation is a change of its own.)
        std::error_code no_file;
        bool truncated = std::filesystem::file_size("bufer", no_file) != previous.size();
        bool writing = truncated && changes.write_under_way();
        ::kill(send.pid(), signals[i % 4]);
        ToolResult r = send.finish();
        std::optional<std::string> left = file_bytes("bufer");
        ASSERT_TRUE(left == previous || left == text + "\r\n")
            << "run " << i << ": " << (left ? std::to_string(left->size()) + " bytes" : "no file") << ", exit "
            << r.exit_code;
        if (writing && r.exit_code == 128 + signals[i % 4]) {
            ++during_write;
            EXPECT_TRUE(left == text + "\r\n") << "run " << i << ": the signal during the write lost the line";
        }
    }
    EXPECT_GT(during_write, 0) << "no signal came while the file was being written";
}

}  // namespace
