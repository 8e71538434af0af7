// A failure while a report is made or shown: memory runs out at the moment a
// send is refused, so that the report of that refusal cannot be made. The
// program ends with exit code 1 in the last-resort report, or, where even that
// cannot be made, with a line on stderr; it never aborts.
//
// The cap is this program's own operator new: from the refusal on, it refuses
// the next allocation, or every one. Each case runs in a child process.
#include <cstdio>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "app/program.h"
#include "program/program_fixture.h"
#include "rtl/error_codes.h"
#include "rtl/os_file.h"
#include "support/temp_dir.h"
#include "support/pass_through_files.h"
#include "ui/sim/scripted_user.h"
#include "ui/sim/sim_window_system.h"

namespace {

enum class Cap { none, next_allocation, every_allocation };
Cap cap = Cap::none;

void* allocate(std::size_t size) {
    if (cap == Cap::next_allocation) cap = Cap::none;
    else if (cap != Cap::every_allocation) return std::malloc(size == 0 ? 1 : size);
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Not inlined, so that the compiler does not take the free for a mismatch.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using namespace ui::sim;

// The peer holds the file: the open for writing is refused with 32, and the
// memory runs out right then.
class RefusedAndCapped final : public test_support::PassThroughFiles {
public:
    explicit RefusedAndCapped(Cap at_refusal) : at_refusal_(at_refusal) {}
    int open_write(const char* name, rtl::OsHandle* handle) override {
        if (!refusing) return inner_.open_write(name, handle);
        cap = at_refusal_;
        return rtl::windows_error::sharing_violation;
    }
    int open_write_keeping(const char* name, rtl::OsHandle* handle) override {
        if (!refusing) return inner_.open_write_keeping(name, handle);
        cap = at_refusal_;
        return rtl::windows_error::sharing_violation;
    }
    bool refusing = false;

private:
    Cap at_refusal_;
};

// Runs the program to a refused send under the cap; returns only if the
// program does.
void send_under_cap(Cap at_refusal) {
    test_support::TempWorkingDir dir;
    test_support::write_file("bufer", "start\r\n");
    RefusedAndCapped files(at_refusal);
    rtl::OsFilesOverride override(files);
    SimWindowSystem sim;
    ScriptedUser user(sim, {type("msg"), run([&] { files.refusing = true; }), click("Button1"),
                            run([&] {
                                const char* shown = sim.boxes().empty() ? "none"
                                                    : sim.boxes().back().kind == ui::BoxKind::last_resort
                                                        ? "last resort"
                                                        : "report";
                                std::fprintf(stderr, "box shown: %s\n", shown);
                            }),
                            answer_report(), close()});
    exchange::Chat chat(".", test_support::clock_of(sim));
    program_main(sim, chat);
    std::fprintf(stderr, "the program went on\n");
    std::exit(0);
}

TEST(ReportingDeathTest, NoMemoryForTheReportEndsInTheLastResortReport) {
    EXPECT_EXIT(send_under_cap(Cap::next_allocation), ::testing::ExitedWithCode(1), "box shown: last resort\n$");
}

TEST(ReportingDeathTest, NoMemoryForTheLastResortReportEndsWithALineOnStderr) {
    EXPECT_EXIT(send_under_cap(Cap::every_allocation), ::testing::ExitedWithCode(1),
                "^Application Error: std::bad_alloc\n$");
}

// Without the cap the same script shows the report and goes on.
TEST(ReportingDeathTest, WithMemoryTheReportIsShownAndTheProgramGoesOn) {
    EXPECT_EXIT(send_under_cap(Cap::none), ::testing::ExitedWithCode(0), "box shown: report\nthe program went on\n$");
}

}  // namespace
