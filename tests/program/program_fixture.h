// Runs the whole program on the simulated window system, in a fresh working
// directory, with the file operations written into the trace.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/program.h"
#include "exchange/chat.h"
#include "rtl/os_file.h"
#include "support/pass_through_files.h"
#include "support/temp_dir.h"
#include "ui/sim/scripted_user.h"
#include "ui/sim/sim_window_system.h"

namespace test_support {

// The chat of a program on the simulated window system: in the working
// directory, on the system's virtual clock.
inline exchange::Clock clock_of(const ui::sim::SimWindowSystem& sim) {
    return [&sim] { return std::chrono::milliseconds(sim.now_ms()); };
}

// Wraps the file layer in place and writes each call into the simulated trace.
// The layer in place before it (the native one, or a test's) does the work;
// the size is asked of it untraced.
class TracedFiles final : public test_support::PassThroughFiles {
public:
    explicit TracedFiles(ui::sim::SimWindowSystem& sim)
        : PassThroughFiles(rtl::os_files()), sim_(sim), override_(*this) {}

    int open_read(const char* name, rtl::OsHandle* handle) override {
        return traced("file open read " + file_of(name), inner_.open_read(name, handle));
    }
    int open_write(const char* name, rtl::OsHandle* handle) override {
        return traced("file open write " + file_of(name), inner_.open_write(name, handle));
    }
    int open_write_keeping(const char* name, rtl::OsHandle* handle) override {
        return traced("file open write keeping " + file_of(name), inner_.open_write_keeping(name, handle));
    }
    int truncate(rtl::OsHandle handle, std::uint64_t room) override {
        return traced("file truncate", inner_.truncate(handle, room));
    }
    int sync(rtl::OsHandle handle) override { return traced("file sync", inner_.sync(handle)); }
    int restore(rtl::OsHandle handle, const void* kept, std::size_t size) override {
        return traced("file restore", inner_.restore(handle, kept, size));
    }
    int read(rtl::OsHandle handle, void* buffer, std::size_t size, std::size_t* got) override {
        return traced("file read", inner_.read(handle, buffer, size, got));
    }
    int write(rtl::OsHandle handle, const void* buffer, std::size_t size) override {
        return traced("file write", inner_.write(handle, buffer, size));
    }
    int close(rtl::OsHandle handle) override { return traced("file close", inner_.close(handle)); }

private:
    // The file's own name, without the folder the chat names it through.
    static std::string file_of(const std::string& name) { return name.substr(name.find_last_of('/') + 1); }
    int traced(const std::string& line, int code) {
        sim_.note(code == 0 ? line : line + " failed " + std::to_string(code));
        return code;
    }
    ui::sim::SimWindowSystem& sim_;
    rtl::OsFilesOverride override_;
};

// The peer holds the exchange file open, as another copy does during its operation.
class PeerHold {
public:
    explicit PeerHold(bool for_writing) {
        rtl::OsFiles& files = rtl::native_os_files();
        code_ = for_writing ? files.open_write("bufer", &handle_) : files.open_read("bufer", &handle_);
    }
    ~PeerHold() {
        if (code_ == 0) rtl::native_os_files().close(handle_);
    }
    PeerHold(const PeerHold&) = delete;
    PeerHold& operator=(const PeerHold&) = delete;
    int code() const { return code_; }

private:
    rtl::OsHandle handle_ = 0;
    int code_ = -1;
};

class ProgramTest : public ::testing::Test {
protected:
    // Runs the program to its end with the script; returns the exit code.
    int run_program(ui::sim::Script script, ui::sim::Config config = {}) {
        sim_ = std::make_unique<ui::sim::SimWindowSystem>(config);
        TracedFiles files(*sim_);
        ui::sim::ScriptedUser user(*sim_, std::move(script));
        exchange::Chat chat(".", clock_of(*sim_));
        int code = program_main(*sim_, chat);
        EXPECT_FALSE(sim_->user_ran_out()) << "the script ended before the program did";
        EXPECT_EQ(user.steps_left(), 0) << "the program ended before the script did";
        EXPECT_EQ(sim_->running_timers(), 0);
        EXPECT_EQ(sim_->live_windows(), 0);
        return code;
    }

    ui::sim::SimWindowSystem& sim() { return *sim_; }
    std::vector<std::string> events() const { return sim_->trace_of("event "); }
    std::vector<std::string> reports() const {
        std::vector<std::string> texts;
        for (const auto& box : sim_->boxes()) texts.push_back(box.title + ": " + box.text);
        return texts;
    }
    std::optional<std::string> bufer() const { return file_bytes("bufer"); }

    TempWorkingDir dir_;
    std::unique_ptr<ui::sim::SimWindowSystem> sim_;
};

}  // namespace test_support
