// The chat's exchange file: its bytes, its first line, what each failure
// leaves, and what a reader gives while a line may still be in the writing.
//
// Sections, in order:
//   Failure, write_failure    how an operation failed, for the assertions
//   WriteMessage, ReadMessage the bytes written and the first line read, and
//                             what a failed step (fault_files.h) leaves
//   Receive                   a line given only once it has settled
//   Send, ChatFolder          a line the storage dropped; the chat's folder
//   ExchangeOnDisk            the real file system: no file, a folder, the
//                             line limit, zeros, read-only, no descriptor
//                             left, a gigabyte line in bounded memory, FIFOs
//                             and devices, planted links, a removed folder
//   ExchangeSharing           a peer holding the file
#include "exchange/chat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rtl/error_codes.h"
#include "rtl/os_file.h"
#include "rtl/sysutils.h"
#include "rtl/text_file.h"
#include "support/child_process.h"
#include "support/fault_files.h"
#include "support/planted_link.h"
#include "support/temp_dir.h"
#include "support/pass_through_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using test_support::FaultFiles;
using test_support::file_bytes;
using test_support::TempWorkingDir;
using test_support::write_file;
using Call = FaultFiles::Call;

struct Failure {
    int code = 0;  // 0: the operation raised nothing
    std::string message;
};

Failure failure_of(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const rtl::EInOutError& e) {
        return {e.ErrorCode, e.Message()};
    }
    return {};
}

// Notes what a send does to the file: whether its open for writing was
// granted, and the file's bytes right after its old line went. A step of the
// test's own may run just before the old line goes.
class WriteWatch final : public test_support::PassThroughFiles {
public:
    WriteWatch() : PassThroughFiles(rtl::os_files()) {}

    bool granted = false;
    std::optional<std::string> when_emptied;
    std::function<void()> before_truncate = [] {};

    int open_write_keeping(const char* name, rtl::OsHandle* handle) override {
        int code = inner_.open_write_keeping(name, handle);
        granted = granted || code == 0;
        return code;
    }
    int truncate(rtl::OsHandle handle, std::uint64_t room) override {
        before_truncate();
        int code = inner_.truncate(handle, room);
        if (code == 0 && !when_emptied) when_emptied = file_bytes("bufer");
        return code;
    }

private:
    rtl::OsFilesOverride override_{*this};
};

void write_text(const std::string& text) { exchange::Chat(".").send(text); }

// A reader that lets the chat's settle time pass once when the first look
// finds a line that may still be in the writing, as a peer that looks again
// a second later does: the line as a reader gives it in the end.
std::string read_message() {
    std::chrono::milliseconds now{0};
    exchange::Chat chat(".", [&] { return now; });
    std::optional<std::string> line = chat.receive().line;
    if (line) return *line;
    now += exchange::Chat::settle_time;
    return chat.receive().line.value_or("<not settled>");
}

// How a send failed, and whether its open for writing was granted.
Failure write_failure(bool& taken) {
    WriteWatch watch;
    Failure failure = failure_of([] { write_text("x"); });
    taken = watch.granted;
    return failure;
}

// n bytes running through every byte value from 'a' on, so that a long text
// holds CR, LF, byte 26 and byte 0 as well.
std::string text_of(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(('a' + i) % 256));
    return text;
}

TEST(WriteMessage, ReplacesTheFileWithTheTextAndCrLf) {
    for (std::size_t size : {0, 3, 125, 126, 127, 300}) {
        SCOPED_TRACE("text of " + std::to_string(size) + " bytes");
        TempWorkingDir dir;
        const std::string old_line = std::string(400, 'p') + "\r\n";
        write_file("bufer", old_line);
        const std::string text = text_of(size);
        std::optional<std::string> before_truncation;
        int peer_open = -1;
        {
            WriteWatch watch;
            watch.before_truncate = [&] {
                before_truncation = file_bytes("bufer");
                rtl::OsHandle handle = 0;
                peer_open = rtl::native_os_files().open_read("bufer", &handle);
                if (peer_open == 0) rtl::native_os_files().close(handle);
            };
            write_text(text);
        }
        // The file is held before its old line goes, and the old line stays
        // until the new one is known to fit.
        EXPECT_EQ(peer_open, 32) << "the file is not held when its old line goes";
        EXPECT_EQ(before_truncation, old_line);
        EXPECT_EQ(file_bytes("bufer"), text + "\r\n");
    }
}

TEST(ReadMessage, GivesTheFirstLine) {
    struct Case {
        const char* what;
        std::string contents;
        std::string line;
    };
    const std::string block_less_one(127, 'y');
    const Case cases[] = {
        {"empty file", "", ""},
        {"no line end", "abc", "abc"},
        {"several lines", "first\r\nsecond\r\nthird\r\n", "first"},
        {"first byte ends the line", "\r\nsecond\r\n", ""},
        {"LF alone", "a\nb\r\n", "a"},
        {"a lone CR is dropped", "a\rb\r\n", "ab"},
        {"byte 26 ends the line", "a\x1a" "b\r\n", "a"},
        {"byte 26 first", "\x1a", ""},
        {"byte 0 is kept", std::string("a\0b\r\n", 5), std::string("a\0b", 3)},
        {"300 bytes", std::string(300, 'x') + "\r\n", std::string(300, 'x')},
        {"CR at the very end", "abc\r", "abc"},
        {"CR ends one block, LF starts the next", block_less_one + "\r\nnext\r\n", block_less_one},
        {"CR ends one block, a letter starts the next", block_less_one + "\rz\r\n", block_less_one + "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        write_file("bufer", c.contents);
        EXPECT_EQ(read_message(), c.line);
        EXPECT_EQ(file_bytes("bufer"), c.contents);
    }
}

// What a reader gets back of a text once it is written, said without the
// file, is what reading the file gives.
TEST(ReadBack, IsWhatReadingTheWrittenTextGives) {
    const std::string block_less_one(127, 'y');
    const std::string texts[] = {"",
                                 "plain",
                                 "one\r\ntwo",
                                 "one\ntwo",
                                 "a\rb",
                                 "a\x1a" "b",
                                 "\x1a",
                                 "trailing CR\r",
                                 "\r\r\n",
                                 std::string("a\0b", 3),
                                 block_less_one + "\rz",
                                 block_less_one + "\r\nnext"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        TempWorkingDir dir;
        write_text(text);
        EXPECT_EQ(exchange::first_line(text + "\r\n").text, read_message());
    }
}
// A failing step ends the operation with its code and never leaves part of
// the new line: before the emptying nothing has changed; after it the old
// line is put back (its first line only: nothing after it is ever read), or
// a file the send created goes again, before the file is let go. Where the
// storage took the whole line and only the close then fails, the line
// stays. Only a restore that fails too (the share gone) leaves the blocks
// written. Nothing stays held, and the next operation starts afresh.
TEST(WriteMessage, AFailedStepLeavesTheOldLineOrTheWholeNewOne) {
    enum class Left { old_line, new_line, blocks };
    struct Case {
        const char* what;
        std::size_t text_size;
        Call call;
        int nth;
        int code;
        Left left;
        bool emptied;  // whether the writer was told that the old line went
        int restore_fails = 0;  // the code that the restore fails with, if it does
    };
    const Case cases[] = {
        {"the open is refused", 3, Call::open_write, 1, 5, Left::old_line, false},
        // (One that the storage fails to read instead is not kept, and the
        // line goes through: os_file_calls_test.)
        {"the old line may not be read", 3, Call::read, 1, 5, Left::old_line, false},
        {"no room for the new line", 300, Call::truncate, 1, 112, Left::old_line, false},
        {"the line past the file-size limit", 3, Call::truncate, 1, 223, Left::old_line, false},
        {"disk full at the first block", 126, Call::write, 1, 112, Left::old_line, true},
        {"disk full at the second block", 300, Call::write, 2, 112, Left::old_line, true},
        {"I/O error at the second block", 300, Call::write, 2, 1117, Left::old_line, true},
        {"disk full at the eighth block", 1000, Call::write, 8, 112, Left::old_line, true},
        {"share gone at the eighth block", 1000, Call::write, 8, 64, Left::old_line, true},
        {"disk full at the close, short text", 3, Call::write, 1, 112, Left::old_line, true},
        {"disk full at the close, after two blocks", 300, Call::write, 3, 112, Left::old_line, true},
        {"the storage fails to take the line", 300, Call::sync, 1, 59, Left::old_line, true},
        {"the storage runs out of room on taking it", 300, Call::sync, 1, 112, Left::old_line, true},
        {"the close fails once the storage took the line", 300, Call::close, 1, 1117, Left::new_line, true},
        {"the restore fails too", 300, Call::write, 2, 64, Left::blocks, true, 64},
    };
    const std::string old_line = "old line\r\n";
    for (const Case& c : cases) {
        for (bool existed : {true, false}) {
            // An injected refusal of the room stands before the layer, which
            // would have removed the file it made (see os_file_calls_test);
            // and a file just made has no old line to fail to read.
            if (!existed && (c.call == Call::truncate || c.call == Call::read)) continue;
            SCOPED_TRACE(std::string(c.what) + (existed ? "" : ", no file before"));
            TempWorkingDir dir;
            if (existed) write_file("bufer", old_line + "second line\r\n");
            FaultFiles files;
            files.fail(c.call, c.nth, c.code);
            if (c.restore_fails != 0) files.fail(Call::restore, 1, c.restore_fails);
            const std::string line = text_of(c.text_size) + "\r\n";
            bool taken = false;
            std::optional<std::string> when_emptied;
            Failure failure;
            {
                WriteWatch watch;
                failure = failure_of([&] { write_text(text_of(c.text_size)); });
                taken = watch.granted;
                when_emptied = watch.when_emptied;
            }
            EXPECT_EQ(failure.code, c.code);
            EXPECT_EQ(failure.message, rtl::io_error_message(c.code));
            EXPECT_EQ(taken, c.call != Call::open_write);
            EXPECT_EQ(when_emptied, c.emptied ? std::optional<std::string>("") : std::nullopt);
            std::optional<std::string> before =
                existed ? std::optional<std::string>(c.emptied ? old_line : old_line + "second line\r\n")
                        : std::nullopt;
            std::size_t blocks = (c.nth - 1) * rtl::TextFile::buffer_size;
            switch (c.left) {
            case Left::old_line: EXPECT_EQ(file_bytes("bufer"), before); break;
            case Left::new_line: EXPECT_EQ(file_bytes("bufer"), line); break;
            case Left::blocks: EXPECT_EQ(file_bytes("bufer"), line.substr(0, blocks)); break;
            }
            EXPECT_EQ(files.held(), 0);

            write_text("next");
            EXPECT_EQ(read_message(), "next");
            EXPECT_EQ(files.held(), 0);
        }
    }
}

TEST(ReadMessage, AFailedStepGivesNoTextAndLeavesTheFileAlone) {
    struct Case {
        const char* what;
        Call call;
        int code;
    };
    const Case cases[] = {
        {"the open is refused", Call::open_read, 32},
        {"the read fails", Call::read, 1117},
        {"the close fails", Call::close, 1117},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        write_file("bufer", "old line\r\n");
        FaultFiles files;
        files.fail(c.call, 1, c.code);
        std::string text = "untouched";
        Failure failure = failure_of([&] { text = read_message(); });
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.message, rtl::io_error_message(c.code));
        EXPECT_EQ(text, "untouched");
        EXPECT_EQ(file_bytes("bufer"), "old line\r\n");
        EXPECT_EQ(files.held(), 0);
        EXPECT_EQ(read_message(), "old line");
    }
}

// A writer on another machine whose hold this reader can't see: it goes
// on writing while the reader reads. The peer's steps run just before the
// nth open for reading, or the nth look at the size.
class PeerAtWork final : public test_support::PassThroughFiles {
public:
    std::function<void(int)> before_open = [](int) {};
    std::function<void(int)> before_size = [](int) {};
    int opens = 0;

    int open_read(const char* name, rtl::OsHandle* handle) override {
        before_open(++opens);
        return inner_.open_read(name, handle);
    }
    bool size(rtl::OsHandle handle, std::uint64_t* size, std::int64_t* written) override {
        before_size(++sizes_);
        return inner_.size(handle, size, written);
    }

private:
    rtl::OsFilesOverride override_{*this};
    int sizes_ = 0;
};

#ifndef _WIN32  // there the hold is the open's share mode, which goes at the close
// A reader holds the file for its one read only: by the time it looks at the
// size, a writer of its own machine is let in.
TEST(Receive, LetsTheHoldGoRightAfterItsRead) {
    TempWorkingDir dir;
    write_file("bufer", "hello\r\n");
    exchange::Chat chat(".");
    int writer_got = -1;
    std::optional<std::string> line;
    {
        PeerAtWork peer;
        peer.before_size = [&](int) {
            rtl::OsHandle writer = 0;
            writer_got = rtl::native_os_files().open_write_keeping("bufer", &writer);
            if (writer_got == 0) rtl::native_os_files().close(writer);
        };
        line = chat.receive().line;
    }
    EXPECT_EQ(writer_got, 0);
    EXPECT_EQ(line, "hello");
}
#endif

// Adds bytes to the end of the file, as a writer's next block does.
void append(const std::string& bytes) { std::ofstream("bufer", std::ios::binary | std::ios::app) << bytes; }

// Bytes that may still be in the writing (no line end yet, a file of 0
// bytes, the size changed during the read) are given only once a later look
// finds them the same after the settle time; a whole line at once. Each case
// is a run of looks of one chat, each at a time on the chat's clock with the
// peer's step just before it, and what each look gives: a line, nothing yet
// (""), or a failure. Between looks at unsettled bytes, a file taken or gone
// is nothing yet and no failure; a first look fails as any read does.
TEST(Receive, GivesALineOnlyOnceItHasSettled) {
    using ms = std::chrono::milliseconds;
    struct Look {
        int at_ms;
        std::function<void(PeerAtWork&)> peer;  // just before this look
        std::optional<std::string> gives;       // the line, or nothing yet
        int code = 0;                           // or the failure it raises
    };
    struct Case {
        const char* what;
        std::string at_first;
        std::vector<Look> looks;
    };
    const int settle = static_cast<int>(exchange::Chat::settle_time.count());
    auto none = [](PeerAtWork&) {};
    auto peer_writes = [](std::string bytes) { return [bytes](PeerAtWork&) { write_file("bufer", bytes); }; };
    auto peer_adds = [](std::string bytes) { return [bytes](PeerAtWork&) { append(bytes); }; };
    // The same bytes again, as a second writer that has just truncated
    // leaves them: written at another time (a whole second off, the grain
    // of some shares' times).
    auto peer_rewrites_at_another_time = [](PeerAtWork&) {
        std::string same = test_support::file_bytes("bufer").value_or("");
        write_file("bufer", same);
        std::filesystem::last_write_time("bufer", std::filesystem::last_write_time("bufer") + std::chrono::seconds(2));
    };
    rtl::OsHandle held = 0;  // a peer's open for writing
    bool holding = false;
    auto peer_holds = [&](PeerAtWork&) { holding = rtl::native_os_files().open_write_keeping("bufer", &held) == 0; };
    auto peer_lets_go = [&](PeerAtWork&) {
        if (holding) rtl::native_os_files().close(held);
        holding = false;
    };
    const std::vector<Case> cases = {
        {"a whole line", "hello\r\n", {{0, none, "hello"}}},
        {"a file of 0 bytes that stays so", "",
         {{0, none, std::nullopt}, {settle - 1, none, std::nullopt}, {settle, none, ""}}},
        {"a line that really has no line end", "no end",
         {{0, none, std::nullopt}, {settle / 2, none, std::nullopt}, {settle, none, "no end"}}},
        {"the writer has truncated, then writes the whole line", "",
         {{0, none, std::nullopt}, {20, peer_writes("hello\r\n"), "hello"}}},
        {"the first block is there, then the rest", std::string(128, 'x'),
         {{0, none, std::nullopt}, {20, peer_adds(std::string(22, 'y') + "\r\n"), std::string(128, 'x') + std::string(22, 'y')}}},
        {"a file of 0 bytes written anew between two looks starts the wait anew", "",
         {{0, none, std::nullopt}, {settle, peer_rewrites_at_another_time, std::nullopt},
          {2 * settle - 1, none, std::nullopt}, {2 * settle, none, ""}}},
        {"a line that grows without its end starts the wait anew", "abc",
         {{0, none, std::nullopt}, {settle, peer_adds("d"), std::nullopt}, {settle + settle - 1, none, std::nullopt},
          {2 * settle, none, "abcd"}}},
#ifndef _WIN32  // Windows lets nobody write the file while the reader holds it
        {"the size changes while the file is read", "hello",
         {{0, [](PeerAtWork& p) { p.before_size = [](int n) { if (n == 1) append("\r\n"); }; }, std::nullopt},
          {20, none, "hello"}}},
        {"a whole first line while the size changes", "one\r\n",
         {{0, [](PeerAtWork& p) { p.before_size = [](int n) { if (n == 1) write_file("bufer", "two, longer\r\n"); }; },
           std::nullopt},
          {20, none, "two, longer"}}},
        {"the file goes between two looks", "",
         {{0, none, std::nullopt}, {20, [](PeerAtWork&) { std::filesystem::remove("bufer"); }, std::nullopt},
          {40, peer_writes("back\r\n"), "back"}}},
#endif
        {"the file is taken between two looks", "",
         {{0, none, std::nullopt}, {20, peer_holds, std::nullopt}, {40, peer_lets_go, std::nullopt},
          {settle, none, ""}}},
        {"the file is taken at the first look", "hello\r\n",
         {{0, peer_holds, std::nullopt, 32}, {20, peer_lets_go, "hello"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        write_file("bufer", c.at_first);
        ms now{0};
        exchange::Chat chat(".", [&] { return now; });
        for (const Look& look : c.looks) {
            SCOPED_TRACE("the look at " + std::to_string(look.at_ms) + " ms");
            now = ms(look.at_ms);
            Failure failure;
            std::optional<std::string> line = "untouched";
            {
                PeerAtWork peer;
                look.peer(peer);
                failure = failure_of([&] { line = chat.receive().line; });
            }
            EXPECT_EQ(failure.code, look.code);
            if (look.code == 0) {
                EXPECT_EQ(line, look.gives);
            } else {
                EXPECT_EQ(line, "untouched");
            }
        }
        if (holding) rtl::native_os_files().close(held);
        holding = false;
    }
}

// What a receive says of the line it gives: new (it differs from the line
// the receive before gave, has something in it, and is not this copy's own),
// and this copy's own (its last message as the file gives it back: the first
// line of a paste, a lone CR dropped; any beginning of it that a failed send
// left), until a receive gives another line. Each case is a run of steps of
// one chat; a receive that finds bytes still in the writing looks again once
// the settle time has passed, and what it says counts once.
TEST(Receive, SaysWhetherTheLineIsNewAndWhetherItIsThisCopysOwn) {
    struct Step {
        enum Kind { peer_writes, sends, send_fails_after_its_first_block, receives } kind;
        std::string text;  // the peer's bytes, or the text sent; receives: the line given
        bool news = false;
        std::optional<bool> own = false;  // nothing: not asked
    };
    using S = Step;
    const std::string long_text(200, 'x');  // a 128-byte block and more
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a peer's line is new once",
         {{S::peer_writes, "hi\r\n"}, {S::receives, "hi", true}, {S::receives, "hi"}}},
        {"each other line of the peer's is new",
         {{S::peer_writes, "one\r\n"}, {S::receives, "one", true}, {S::peer_writes, "two\r\n"},
          {S::receives, "two", true}}},
        {"a line read before, back after one never received, is not new",
         {{S::peer_writes, "a\r\n"}, {S::receives, "a", true}, {S::peer_writes, "b\r\n"}, {S::peer_writes, "a\r\n"},
          {S::receives, "a"}}},
        {"an empty line is never new",
         {{S::peer_writes, "hi\r\n"}, {S::receives, "hi", true}, {S::peer_writes, "\r\n"},
          {S::receives, "", false, false}}},
        {"this copy's own line coming back is its own and not new",
         {{S::sends, "mine"}, {S::receives, "mine", false, true}, {S::receives, "mine", false, true}}},
        {"a paste's first line, its lone CR dropped, is its own",
         {{S::sends, "o\rne\r\ntwo\nthree"}, {S::receives, "one", false, true}}},
        {"its own old line from the peer after another line is new",
         {{S::sends, "ok"}, {S::receives, "ok", false, true}, {S::peer_writes, "sure\r\n"}, {S::receives, "sure", true},
          {S::peer_writes, "ok\r\n"}, {S::receives, "ok", true}}},
        {"a peer's line over its own is the peer's",
         {{S::sends, "mine"}, {S::peer_writes, "yours\r\n"}, {S::receives, "yours", true}}},
        {"what a send that failed part way left is its own",
         {{S::send_fails_after_its_first_block, long_text}, {S::receives, long_text.substr(0, 128), false, true}}},
        {"a peer's line after a failed send is the peer's",
         {{S::send_fails_after_its_first_block, long_text}, {S::peer_writes, "yy\r\n"}, {S::receives, "yy", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        write_file("bufer", "start\r\n");
        std::chrono::milliseconds now{0};
        exchange::Chat chat(".", [&] { return now; });
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            switch (step.kind) {
            case S::peer_writes:
                write_file("bufer", step.text);
                break;
            case S::sends:
                EXPECT_EQ(failure_of([&] { chat.send(step.text); }).code, 0);
                break;
            case S::send_fails_after_its_first_block: {
                // The disk full at the second block, and the old line not
                // put back: the file holds the first block alone.
                FaultFiles disk;
                disk.fail(Call::write, 2, rtl::windows_error::disk_full);
                disk.fail(Call::restore, 1, rtl::windows_error::disk_full);
                EXPECT_NE(failure_of([&] { chat.send(step.text); }).code, 0);
                break;
            }
            case S::receives: {
                exchange::Received got = chat.receive();
                if (!got.line) {
                    now += exchange::Chat::settle_time;
                    got = chat.receive();
                }
                EXPECT_EQ(got.line, step.text);
                EXPECT_EQ(got.news, step.news);
                if (step.own) {
                    EXPECT_EQ(got.own, *step.own);
                }
                break;
            }
            }
        }
    }
}

// Storage that loses what a writer wrote once its close has returned, as a
// share client without a file cache may: after the close of each of the
// first n writes, the step of the test's own runs on the file (emptied, cut,
// removed, or a peer's newer line put in). Counts the writers' opens and the
// readers'.
class LosingStorage final : public test_support::PassThroughFiles {
public:
    LosingStorage() : PassThroughFiles(rtl::os_files()) {}

    int losses = 0;
    std::function<void()> loss = [] {};
    int writes = 0, looks = 0;

    int open_write_keeping(const char* name, rtl::OsHandle* handle) override {
        int code = inner_.open_write_keeping(name, handle);
        if (code == 0) {
            ++writes;
            writer_ = *handle;
        }
        return code;
    }
    int open_read(const char* name, rtl::OsHandle* handle) override {
        ++looks;
        return inner_.open_read(name, handle);
    }
    int close(rtl::OsHandle handle) override {
        int code = inner_.close(handle);
        if (handle == writer_ && losses > 0) {
            --losses;
            loss();
        }
        writer_ = -1;
        return code;
    }

private:
    rtl::OsHandle writer_ = -1;
    rtl::OsFilesOverride override_{*this};
};

// A send reads the file back once it is closed: a line the storage dropped
// or cut is written once more, and one still missing then is a failure, never
// a success; a peer's line found in its place, or a peer at work on the file,
// is left alone. The happy path costs one look.
TEST(Send, ALineTheStorageDroppedIsWrittenOnceMoreAndNeverPassesForSent) {
    rtl::OsHandle held = 0;
    bool holding = false;
    struct Case {
        const char* what;
        int losses;
        std::function<void()> loss;
        int code;
        std::string file;  // afterwards
        int writes, looks;
    };
    const std::string text = text_of(300);
    const std::string line = text + "\r\n";
    const Case cases[] = {
        {"the storage keeps the line", 0, [] {}, 0, line, 1, 1},
        {"the line is dropped once", 1, [] { write_file("bufer", ""); }, 0, line, 2, 2},
        {"the line is cut once", 1, [&] { write_file("bufer", line.substr(0, 128)); }, 0, line, 2, 2},
        {"the file is gone once", 1, [] { std::filesystem::remove("bufer"); }, 0, line, 2, 2},
        {"the line is dropped each time", 2, [] { write_file("bufer", ""); }, 59, "", 2, 2},
        {"a peer's newer line is in its place", 1, [] { write_file("bufer", "newer\r\n"); }, 0, "newer\r\n", 1, 1},
        {"a peer's shorter line that is no part of it", 1, [] { write_file("bufer", "ab\r\n"); }, 0, "ab\r\n", 1, 1},
        {"a peer is writing the file", 1,
         [&] { holding = rtl::native_os_files().open_write_keeping("bufer", &held) == 0; }, 0, line, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        write_file("bufer", "old line\r\n");
        Failure failure;
        int writes = 0, looks = 0;
        {
            LosingStorage storage;
            storage.losses = c.losses;
            storage.loss = c.loss;
            failure = failure_of([&] { write_text(text); });
            writes = storage.writes;
            looks = storage.looks;
        }
        if (holding) rtl::native_os_files().close(held);
        holding = false;
        EXPECT_EQ(failure.code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(failure.message, rtl::io_error_message(c.code));
        }
        EXPECT_EQ(file_bytes("bufer"), c.file);
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(looks, c.looks);
    }
}

// The chat's folder is the one it was made on, whatever the working directory
// is later; a folder removed and made anew under its name (a share that
// dropped and came back) is found again at the next operation, which goes on
// there; one removed for good is a missing path.
TEST(ChatFolder, IsTheFolderItWasMadeOnAndIsFoundAgainWhenItComesBack) {
    TempWorkingDir dir;
    const auto folder = dir.path() / "chat";
    std::filesystem::create_directory(folder);
    exchange::Chat chat(folder.string());
    chat.send("first");
    std::filesystem::create_directory(dir.path() / "elsewhere");
    std::filesystem::current_path(dir.path() / "elsewhere");
    EXPECT_EQ(file_bytes((folder / "bufer").string()), "first\r\n");
    EXPECT_EQ(chat.receive().line, "first");
    EXPECT_FALSE(std::filesystem::exists("bufer"));

    std::filesystem::remove_all(folder);
    Failure gone = failure_of([&] { chat.receive(); });
    EXPECT_EQ(gone.code, 3);
    EXPECT_EQ(gone.message, "Invalid filename");
    EXPECT_EQ(failure_of([&] { chat.send("lost"); }).code, 3);

    std::filesystem::create_directory(folder);
    write_file((folder / "bufer").string(), "back\r\n");
    EXPECT_EQ(chat.receive().line, "back");
#ifndef _WIN32  // Windows names the folder by its path at each open: nothing to find again
    EXPECT_EQ(chat.renewals(), 1);
#endif
    chat.send("again");
    EXPECT_EQ(file_bytes((folder / "bufer").string()), "again\r\n");
    std::filesystem::current_path(dir.path());
}

TEST(ExchangeOnDisk, ReadingWithoutAFileFailsAndCreatesNone) {
    TempWorkingDir dir;
    Failure failure = failure_of([] { read_message(); });
    EXPECT_EQ(failure.code, 2);
    EXPECT_EQ(failure.message, "File not found");
    EXPECT_FALSE(std::filesystem::exists("bufer"));
    write_text("first");
    EXPECT_EQ(file_bytes("bufer"), "first\r\n");
    EXPECT_EQ(read_message(), "first");
}

TEST(ExchangeOnDisk, ADirectoryNamedBuferIsRefused) {
    TempWorkingDir dir;
    std::filesystem::create_directory("bufer");
    Failure read = failure_of([] { read_message(); });
    EXPECT_EQ(read.code, 5);
    EXPECT_EQ(read.message, "File access denied");
    bool taken = false;
    Failure write = write_failure(taken);
    EXPECT_EQ(write.code, 5);
    EXPECT_FALSE(taken);
    EXPECT_TRUE(std::filesystem::is_directory("bufer"));
}

// The peer is in the middle of an operation of its own: readers share the
// file, a writer is refused while anyone holds it, a reader while it is
// written. A refused operation changes nothing, and succeeds once the peer
// has let go.
TEST(ExchangeSharing, APeerHoldingTheFileRefusesWhatTheSharingForbids) {
    enum class Op { read, write };
    struct Case {
        const char* what;
        bool peer_writes;
        Op op;
        int code;
    };
    const Case cases[] = {
        {"two readers at once", false, Op::read, 0},
        {"writing while the peer reads", false, Op::write, 32},
        {"reading while the peer writes", true, Op::read, 32},
        {"writing while the peer writes", true, Op::write, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        write_file("bufer", "old line\r\n");
        rtl::OsFiles& peer = rtl::native_os_files();
        rtl::OsHandle handle = 0;
        ASSERT_EQ(c.peer_writes ? peer.open_write("bufer", &handle) : peer.open_read("bufer", &handle), 0);
        const std::string held = *file_bytes("bufer");
        auto operation = [&] {
            if (c.op == Op::read)
                EXPECT_EQ(read_message(), "old line");
            else
                write_text("new line");
        };
        Failure failure = failure_of(operation);
        EXPECT_EQ(failure.code, c.code);
        if (c.code == 32) {
            EXPECT_EQ(failure.message, "I/O error 32");
        }
        EXPECT_EQ(file_bytes("bufer"), held) << "a refused operation changed the file";
        peer.close(handle);

        if (c.peer_writes) write_file("bufer", "old line\r\n");  // what the peer would have written
        EXPECT_EQ(failure_of(operation).code, 0) << "still refused after the peer let go";
    }
}

// A line at the limit goes through whole both ways; a longer one is written as
// it is, but reading it fails with 8 and gives no text, and leaves the file.
TEST(ExchangeOnDisk, ALineAtTheLimitGoesThroughWholeAndALongerOneIsRefused) {
    constexpr std::size_t limit = rtl::TextFile::max_line_length;
    for (std::size_t size : {limit, limit + 1}) {
        SCOPED_TRACE("a line of " + std::to_string(size) + " bytes");
        TempWorkingDir dir;
        const std::string text(size, 'm');
        write_text(text);
        ASSERT_TRUE(file_bytes("bufer") == text + "\r\n");
        std::string read = "untouched";
        Failure failure = failure_of([&] { read = read_message(); });
        if (size == limit) {
            EXPECT_EQ(failure.code, 0);
            EXPECT_TRUE(read == text) << "read " << read.size() << " bytes";
        } else {
            EXPECT_EQ(failure.code, 8);
            EXPECT_EQ(failure.message, "I/O error 8");
            EXPECT_TRUE(read == "untouched") << "read " << read.size() << " bytes";
        }
        EXPECT_TRUE(file_bytes("bufer") == text + "\r\n");
    }
}

// A file of zeros, sparse where the system allows: byte 0 is part of a line.
void make_file_of_zeros(const char* name, std::uint64_t size) {
#ifdef _WIN32
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
#else
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
#endif
}

constexpr std::uint64_t gigabyte_line = std::uint64_t{1} << 30;

#ifdef _WIN32
// A first line of 1 GiB is refused with 8 after the first mebibyte or so.
TEST(ExchangeOnDisk, AGigabyteLineIsRefusedWith8) {
    TempWorkingDir dir;
    make_file_of_zeros("bufer", gigabyte_line);
    Failure failure = failure_of([] { read_message(); });
    EXPECT_EQ(failure.code, 8);
    EXPECT_EQ(failure.message, "I/O error 8");
    EXPECT_EQ(std::filesystem::file_size("bufer"), gigabyte_line);
}
#endif

#ifdef _WIN32

TEST(ExchangeOnDisk, AReadOnlyFileCanBeReadButNotWritten) {
    TempWorkingDir dir;
    write_file("bufer", "old line\r\n");
    ASSERT_TRUE(SetFileAttributesA("bufer", FILE_ATTRIBUTE_READONLY));
    // Wine keeps the attribute as the file's permission bits, which a process
    // running as root passes over.
    HANDLE probe = CreateFileA("bufer", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        GTEST_SKIP() << "this system lets us write a read-only file";
    }
    Failure failure = failure_of([] { write_text("new line"); });
    EXPECT_EQ(failure.code, 5);
    EXPECT_EQ(failure.message, "File access denied");
    EXPECT_EQ(file_bytes("bufer"), "old line\r\n");
    EXPECT_EQ(read_message(), "old line");
}

// A hidden file is written like any other, and stays hidden.
TEST(ExchangeOnDisk, AHiddenFileIsWrittenAndStaysHidden) {
    TempWorkingDir dir;
    write_file("bufer", "old line\r\n");
    ASSERT_TRUE(SetFileAttributesA("bufer", FILE_ATTRIBUTE_HIDDEN));
    write_text("new line");
    EXPECT_EQ(file_bytes("bufer"), "new line\r\n");
    EXPECT_NE(GetFileAttributesA("bufer") & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(read_message(), "new line");
}

#else

// What a child process gives back besides an I/O error code.
constexpr int child_cannot_drop_rights = 254;
constexpr int child_unexpected = 252;

// Runs body in a forked child and gives what it returned. With unprivileged,
// the child first gives up root's rights, for which no file is read-only.
int in_child(bool unprivileged, const std::function<int()>& body) {
    return test_support::in_child([&] {
        if (unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            return child_cannot_drop_rights;
        return body();
    });
}

int code_of(const std::function<void()>& operation) { return failure_of(operation).code; }

TEST(ExchangeOnDisk, AReadOnlyFileCanBeReadButNotWritten) {
    TempWorkingDir dir;
    ::chmod(".", 0777);  // the directory may be written: only the file is read-only
    write_file("bufer", "old line\r\n");
    ::chmod("bufer", 0444);
    int code = in_child(true, [] {
        if (::access("bufer", W_OK) == 0) return child_cannot_drop_rights;  // nothing is read-only for us
        if (read_message() != "old line") return child_unexpected;
        return code_of([] { write_text("new line"); });
    });
    if (code == child_cannot_drop_rights) GTEST_SKIP() << "no unprivileged user to try it as";
    EXPECT_EQ(code, 5);
    EXPECT_EQ(file_bytes("bufer"), "old line\r\n");
}

// The writer reads the line it replaces: a file that may be written but
// not read is refused with 5 before anything changes.
TEST(ExchangeOnDisk, AFileThatMayNotBeReadIsNotWritten) {
    TempWorkingDir dir;
    ::chmod(".", 0777);
    write_file("bufer", "old line\r\n");
    ::chmod("bufer", 0222);
    int code = in_child(true, [] {
        if (::access("bufer", R_OK) == 0) return child_cannot_drop_rights;  // nothing is unreadable for us
        return code_of([] { write_text("new line"); });
    });
    if (code == child_cannot_drop_rights) GTEST_SKIP() << "no unprivileged user to try it as";
    EXPECT_EQ(code, 5);
    ::chmod("bufer", 0644);
    EXPECT_EQ(file_bytes("bufer"), "old line\r\n");
}

TEST(ExchangeOnDisk, ADirectoryThatMayNotBeWrittenGetsNoFile) {
    TempWorkingDir dir;
    ::chmod(".", 0555);
    int code = in_child(true, [] {
        if (::access(".", W_OK) == 0) return child_cannot_drop_rights;
        return code_of([] { write_text("new line"); });
    });
    ::chmod(".", 0755);
    if (code == child_cannot_drop_rights) GTEST_SKIP() << "no unprivileged user to try it as";
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(std::filesystem::exists("bufer"));
}

TEST(ExchangeOnDisk, NoFurtherFileCanBeOpened) {
#ifdef FILECHAT_SANITIZE
    // The sanitizers' own checks open descriptors, and fail spuriously without any.
    GTEST_SKIP() << "needs free file descriptors under the sanitizers";
#endif
    TempWorkingDir dir;
    write_file("bufer", "old line\r\n");
    for (bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "writing" : "reading");
        int code = in_child(false, [writing] {
            rlimit limit{32, 32};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return child_unexpected;
            while (::open("/dev/null", O_RDONLY) >= 0) {
            }
            return code_of([writing] {
                if (writing)
                    write_text("new line");
                else
                    read_message();
            });
        });
        EXPECT_EQ(code, 4);
        EXPECT_EQ(file_bytes("bufer"), "old line\r\n");
    }
}


// A line from /proc/self/status, in KiB ("VmHWM" the peak resident memory,
// "VmSize" the address space), or -1.
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// A first line of 1 GiB is refused with 8 after the first mebibyte or so: in
// time, and with the memory of a few times the limit. The child runs with
// little more address space than it has (not under the sanitizers, whose
// shadow memory needs terabytes of it), and tells how far its peak grew.
TEST(ExchangeOnDisk, AGigabyteLineIsRefusedWith8InBoundedMemory) {
    TempWorkingDir dir;
    make_file_of_zeros("bufer", gigabyte_line);
    int code = in_child(false, [] {
#ifndef FILECHAT_SANITIZE
        constexpr long cap_kib = 128 * 1024;
        long size = status_kib("VmSize");
        if (size < 0) return child_unexpected;
        rlim_t cap = static_cast<rlim_t>(size + cap_kib) * 1024;
        rlimit limit{cap, cap};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return child_unexpected;
#endif
        long before = status_kib("VmHWM");
        int failure = code_of([] { read_message(); });
        std::ofstream("peak-growth") << status_kib("VmHWM") - before;
        return failure;
    });
    EXPECT_EQ(code, 8);
    long growth_kib = -1;
    std::ifstream("peak-growth") >> growth_kib;
    std::printf("peak resident memory grew by %ld KiB reading a line of 1 GiB\n", growth_kib);
    EXPECT_GE(growth_kib, 0);
    EXPECT_LT(growth_kib, 16 * 1024) << "KiB";
    EXPECT_EQ(std::filesystem::file_size("bufer"), gigabyte_line);
}

// A FIFO, or a device behind a symbolic link, refuses both operations at once
// with 5, as a directory does: no partner is waited for, and the text to send
// is never taken.
TEST(ExchangeOnDisk, AFifoOrADeviceNamedBuferIsRefusedAtOnce) {
    struct Case {
        const char* what;
        std::function<int()> make;
    };
    const Case cases[] = {
        {"a FIFO", [] { return ::mkfifo("bufer", 0600); }},
        {"a symbolic link to /dev/zero", [] { return ::symlink("/dev/zero", "bufer"); }},
        {"a symbolic link to /dev/urandom", [] { return ::symlink("/dev/urandom", "bufer"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        ASSERT_EQ(c.make(), 0);
        int code = in_child(false, [] {
            Failure read = failure_of([] { read_message(); });
            bool taken = false;
            Failure write = write_failure(taken);
            if (read.code != write.code || read.message != "File access denied" || write.message != read.message ||
                taken)
                return child_unexpected;
            return read.code;
        });
        EXPECT_NE(code, test_support::child_blocked) << "an operation waited";
        EXPECT_EQ(code, 5);
    }
}

// What a chat folder that someone else may write to can hold under the name:
// someone else's link is refused with 5 by both operations before the text is
// taken, and the file it points at keeps every byte; a link of our own and
// someone else's regular file are used as any "bufer" is.
TEST(ExchangeOnDisk, OnlyOurOwnLinksAreFollowed) {
    SKIP_UNLESS_ROOT();
    const uid_t other = test_support::nobody;
    struct Case {
        const char* what;
        std::function<bool()> make;
        bool used;
    };
    const Case cases[] = {
        {"someone else's link to our file", [=] { return test_support::plant_link("ours/secret", "bufer", other); },
         false},
        {"our link to someone else's link to our file",
         [=] {
             return test_support::plant_link("ours/secret", "theirs", other) &&
                    test_support::plant_link("theirs", "bufer", ::geteuid());
         },
         false},
        {"our own link to our file", [] { return test_support::plant_link("ours/secret", "bufer", ::geteuid()); },
         true},
        {"someone else's regular file",
         [=] {
             write_file("bufer", "token\r\n");
             return ::chown("bufer", other, other) == 0;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        ASSERT_TRUE(test_support::share_working_dir());
        std::filesystem::create_directory("ours");
        write_file("ours/secret", "token\r\n");
        ASSERT_TRUE(c.make());
        struct stat before;
        ASSERT_EQ(::lstat("bufer", &before), 0);
        const std::string used_file = c.used && !std::filesystem::is_symlink("bufer") ? "bufer" : "ours/secret";
        std::string text = "untouched";
        Failure read = failure_of([&] { text = read_message(); });
        bool taken = false;
        Failure write = write_failure(taken);
        if (c.used) {
            EXPECT_EQ(read.code, 0);
            EXPECT_EQ(text, "token");
            EXPECT_EQ(write.code, 0);
            EXPECT_EQ(file_bytes(used_file), "x\r\n");
        } else {
            EXPECT_EQ(read.code, 5);
            EXPECT_EQ(read.message, "File access denied");
            EXPECT_EQ(text, "untouched");
            EXPECT_EQ(write.code, 5);
            EXPECT_FALSE(taken);
            EXPECT_EQ(file_bytes("ours/secret"), "token\r\n");
        }
        struct stat after;
        ASSERT_EQ(::lstat("bufer", &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the name was replaced";
        EXPECT_EQ(after.st_uid, before.st_uid) << "the name changed hands";
    }
}

// The working directory removed under a running copy: a directory on the path
// is missing, for reading and for writing alike.
TEST(ExchangeOnDisk, ARemovedWorkingDirectoryIsAMissingPath) {
    TempWorkingDir dir;
    const auto gone = dir.path() / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    Failure read = failure_of([] { read_message(); });
    bool taken = false;
    Failure write = write_failure(taken);
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(read.code, 3);
    EXPECT_EQ(read.message, "Invalid filename");
    EXPECT_EQ(write.code, 3);
    EXPECT_FALSE(taken);
}

#endif

}  // namespace
