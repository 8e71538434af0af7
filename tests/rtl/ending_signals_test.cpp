// The ending signals (or, on Windows, the console's ending events) during a
// rewrite of a file: held back from the truncation to the close, then acted
// on; a second arrival of the same one is let through at once. Each test
// sends them from inside a write, through a file layer that wraps the real
// one, so that they demonstrably arrive while the line is half written.
#include "rtl/ending_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "rtl/os_file.h"
#include "rtl/text_file.h"
#include "support/temp_dir.h"
#include "support/pass_through_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

using test_support::file_bytes;

// The real file layer, with a call made during the first write and another
// just before the close.
class SignalingFiles final : public test_support::PassThroughFiles {
public:
    std::function<void()> during_write = [] {};
    std::function<void()> before_close = [] {};

    int write(rtl::OsHandle handle, const void* buffer, std::size_t size) override {
        if (writes_++ == 0) during_write();
        return inner_.write(handle, buffer, size);
    }
    int close(rtl::OsHandle handle) override {
        before_close();
        return inner_.close(handle);
    }

private:
    int writes_ = 0;
};

const std::string line(1000, 'w');  // several blocks

// Rewrites the file with the line through the layer; returns the last code.
int rewrite(const char* name, SignalingFiles& files) {
    rtl::OsFilesOverride override(files);
    rtl::TextFile file(name);
    file.rewrite();
    file.reserve(line.size() + 2);
    file.write(line);
    file.write_line_end();
    file.close();
    return file.pending();
}

// A file in the working directory the test program starts in, which a death
// test's child (on Windows the program run again) shares with its parent.
class SharedFile {
public:
    explicit SharedFile(std::string name) : name_(std::move(name)) { test_support::write_file(name_, "old\r\n"); }
    ~SharedFile() { std::filesystem::remove(name_); }
    const char* name() const { return name_.c_str(); }

private:
    std::string name_;
};

#ifndef _WIN32

std::atomic<int> terms{0};
extern "C" void count_term(int) { ++terms; }

TEST(EndingSignals, ASignalDuringAWriteIsActedOnAfterTheClose) {
    test_support::TempWorkingDir dir;
    test_support::write_file("bufer", "old\r\n");
    struct sigaction counting{}, previous{};
    counting.sa_handler = count_term;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &counting, &previous), 0);
    terms = 0;
    int during_write = -1, before_close = -1;
    SignalingFiles files;
    files.during_write = [&] {
        ::raise(SIGTERM);
        during_write = terms;
    };
    files.before_close = [&] { before_close = terms; };
    EXPECT_EQ(rewrite("bufer", files), 0);
    int after_close = terms;
    ::sigaction(SIGTERM, &previous, nullptr);
    EXPECT_EQ(during_write, 0) << "the signal was acted on halfway through the line";
    EXPECT_EQ(before_close, 0);
    EXPECT_EQ(after_close, 1) << "the signal was not acted on after the close";
    EXPECT_EQ(file_bytes("bufer"), line + "\r\n");
}

// Sent again while a write hangs, the signal ends the program there.
TEST(EndingSignals, ASecondArrivalOfTheSameSignalIsLetThrough) {
    SharedFile bufer("ending_signals_test_second_arrival");
    EXPECT_EXIT(
        {
            SignalingFiles files;
            files.during_write = [] {
                ::raise(SIGTERM);
                std::fputs("the first held\n", stderr);
                ::raise(SIGTERM);
                _exit(3);  // the second was held as well
            };
            rewrite(bufer.name(), files);
        },
        ::testing::KilledBySignal(SIGTERM), "the first held\n$");
}

#else

constexpr int control_c_exit = static_cast<int>(0xC000013A);

// Ctrl+C (or Ctrl+Break) during the write is taken and the program ends at
// the close, with the code the system's handler gives; the file holds the
// whole line. A second one is passed on to end the program at once.
TEST(EndingSignals, ACtrlCDuringAWriteEndsTheProgramAfterTheClose) {
    SharedFile bufer("ending_signals_test_ctrl_c");
    EXPECT_EXIT(
        {
            SignalingFiles files;
            files.during_write = [] {
                bool first = rtl::take_console_event(CTRL_C_EVENT);
                bool second = rtl::take_console_event(CTRL_BREAK_EVENT);
                std::fprintf(stderr, "first taken %d, second taken %d\n", first, second);
                std::fflush(stderr);
            };
            rewrite(bufer.name(), files);
            std::fputs("went on after the close\n", stderr);
            std::exit(3);
        },
        ::testing::ExitedWithCode(control_c_exit), "first taken 1, second taken 0\n$");
    EXPECT_EQ(file_bytes(bufer.name()), line + "\r\n");
}

// The console's close, a logoff or a shutdown ends the program when the
// handler returns: it returns once the file is closed, and passes the event on.
TEST(EndingSignals, TheConsolesCloseWaitsForTheCloseOfTheFile) {
    test_support::TempWorkingDir dir;
    test_support::write_file("bufer", "old\r\n");
    for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        SCOPED_TRACE("event " + std::to_string(event));
        std::atomic<bool> returned{false};
        bool taken = true, returned_before_close = true;
        std::thread handler;
        SignalingFiles files;
        files.during_write = [&] {
            handler = std::thread([&] {
                taken = rtl::take_console_event(event);
                returned = true;
            });
        };
        files.before_close = [&] {
            // Given time to return, it must not.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (!returned && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            returned_before_close = returned;
        };
        EXPECT_EQ(rewrite("bufer", files), 0);
        handler.join();
        EXPECT_FALSE(returned_before_close) << "the handler let the system end the program before the close";
        EXPECT_FALSE(taken);
        EXPECT_EQ(file_bytes("bufer"), line + "\r\n");
    }
}

// Outside a rewrite every event goes on to the system's handler at once.
TEST(EndingSignals, OutsideAWriteEveryEventIsPassedOn) {
    for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT})
        EXPECT_FALSE(rtl::take_console_event(event)) << "event " << event;
}

#endif

}  // namespace
