// The storage table's rows that need the window program: the Linux program
// on an X server of its own (tests/e2e/x11), in a chat folder on the fault
// layer, as the command-line rows have it (storage_table_test.cpp).
//
//   FailedSendThenFirstShow   a send failed at its second block; a window
//                             started afterwards writes back, at its first
//                             show, what it read: it must be the previous
//                             message, never the part that the failed send
//                             left (which the first show would make a whole
//                             message, line end and all)
//   TheWindowAnswersThroughAStall
//                             every call of the share takes 8 s, or the share
//                             does not answer at all, while the window in the
//                             background reads: its event loop still answers
//                             each _NET_WM_PING within a second; once the share
//                             answers again, a peer's new line reaches the box
//                             (the window asks for attention for it) and the
//                             close writes it back
//   ACloseOnAShareThatDoesNotAnswer
//                             the window leaves the screen at once, long
//                             before the write's bound is up; the program
//                             waits for the read in flight and writes the box
//                             once the share answers again
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/x11/x11_desktop.h"
#include "support/fault_fuse.h"
#include "support/loop_disk.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace {

using namespace std::chrono_literals;
using test_support::event_bound;
using test_support::eventually;
using test_support::FaultFuse;
using test_support::file_bytes;
using test_support::LoopDisk;
using test_support::X11Desktop;

const std::string crlf = "\r\n";
const std::string caption = "Тенвира_Приложение_1";

TEST(StorageWindow, FailedSendThenFirstShow) {
    LoopDisk disk("tmpfs");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    std::filesystem::create_directory(disk.folder() / "chat");
    FaultFuse layer(FILECHAT_FAULT_FUSE, disk.folder() / "chat");
    if (!layer.mounted()) GTEST_SKIP() << layer.reason();
    X11Desktop desktop;
    if (!desktop.ok()) GTEST_SKIP() << "no X server";
    const std::string chat = layer.mount_point().string(), file = (disk.folder() / "chat" / "bufer").string();

    const std::string previous = "previous message", next(1000, 'n');
    ASSERT_EQ(test_support::run_tool(FILECHAT_CLI, {"send", "--dir", chat, previous}).exit_code, 0);
    ASSERT_TRUE(layer.set({"fail_write=2"}));
    auto sent = test_support::run_tool(FILECHAT_CLI, {"send", "--raw", "--dir", chat}, next + "\n");
    ASSERT_TRUE(layer.reset());
    EXPECT_NE(sent.exit_code, 0);
    auto after_send = file_bytes(file);

    // The window in the folder; once it is on the screen its first show has written.
    test_support::Process window({FILECHAT_PROGRAM, chat}, desktop.display_name());
    auto shown = desktop.wait_for_window(window.pid(), caption, 20s);
    ASSERT_TRUE(shown.has_value()) << "no main window";
    auto after_show = file_bytes(file);
    desktop.request_close(shown->id);
    EXPECT_EQ(window.wait_exit(10s), 0);
    // (The close writes what the box holds, which the first show emptied:
    // told, not judged.)
    auto after_close = file_bytes(file);

    auto told = [&](const std::optional<std::string>& bytes) -> std::string {
        if (!bytes) return "no file";
        if (*bytes == previous + crlf) return "the previous line";
        if (*bytes == next.substr(0, 128)) return "the first block, no line end";
        if (*bytes == next.substr(0, 128) + crlf) return "the first block with a line end (a whole message)";
        return std::to_string(bytes->size()) + " bytes";
    };
    std::cout << "observed: FailedSendThenFirstShow: after the failed send the file holds " << told(after_send)
              << "; after the window's first show " << told(after_show) << "; after its close " << told(after_close)
              << std::endl;
    EXPECT_TRUE(after_show == previous + crlf) << told(after_show);
}

// The chat folder on the fault layer over a tmpfs of its own, the window in
// it on an X server of its own, shown, and in the background: each of its
// ticks reads. With a window manager (which shows the window's requests for
// attention), another program's window takes the activation: a copy chatting
// in a folder of its own; without one, the X input focus goes nowhere.
struct WindowOnTheLayer {
    LoopDisk disk{"tmpfs"};
    std::unique_ptr<FaultFuse> layer;
    std::unique_ptr<X11Desktop> desktop;
    std::unique_ptr<test_support::Process> window, other;
    std::optional<X11Desktop::Window> shown;
    std::string file;
    std::string skipped;

    WindowOnTheLayer(const std::string& line, bool window_manager) {
        if (!disk.mounted()) {
            skipped = disk.reason();
            return;
        }
        std::filesystem::create_directory(disk.folder() / "chat");
        std::filesystem::create_directory(disk.folder() / "other");
        file = (disk.folder() / "chat" / "bufer").string();
        test_support::write_file(file, line);
        test_support::write_file((disk.folder() / "other" / "bufer").string(), "\r\n");
        layer = std::make_unique<FaultFuse>(FILECHAT_FAULT_FUSE, disk.folder() / "chat");
        if (!layer->mounted()) {
            skipped = layer->reason();
            return;
        }
        desktop = std::make_unique<X11Desktop>();
        if (!desktop->ok()) {
            skipped = "no X server";
            return;
        }
        if (window_manager && !desktop->start_window_manager()) {
            skipped = "no window manager (openbox)";
            return;
        }
        window = std::make_unique<test_support::Process>(
            std::vector<std::string>{FILECHAT_PROGRAM, layer->mount_point().string()}, desktop->display_name());
        shown = desktop->wait_for_window(window->pid(), caption, event_bound);
        if (!shown) return;
        if (!window_manager) {
            desktop->focus_nothing();
            return;
        }
        other = std::make_unique<test_support::Process>(
            std::vector<std::string>{FILECHAT_PROGRAM, (disk.folder() / "other").string()}, desktop->display_name());
        auto away = desktop->wait_for_window(other->pid(), caption, event_bound);
        if (!away || !desktop->xdotool({"windowactivate", "--sync", std::to_string(away->id)}) ||
            !eventually([&] { return desktop->focus() == away->id; }, event_bound))
            shown.reset();
    }
    bool mapped() {
        for (const auto& w : desktop->windows())
            if (w.id == shown->id) return w.mapped;
        return false;
    }
};

TEST(StorageWindow, TheWindowAnswersThroughAStall) {
    struct Row {
        const char* name;
        std::vector<std::string> stall;  // the layer's settings for it
        bool hang;                       // its calls wait for "release"
    };
    const Row rows[] = {
        {"every call takes 8 s", {"delay_ms=8000"}, false},
        {"the share does not answer", {"hang=1"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowOnTheLayer w("L\r\n", true);
        if (!w.skipped.empty()) GTEST_SKIP() << w.skipped;
        ASSERT_TRUE(w.shown.has_value()) << "no main window in the background";

        long calls = w.layer->counter("calls");
        ASSERT_TRUE(w.layer->set(row.stall));
        // A tick's read is held by the share now.
        ASSERT_TRUE(row.hang ? w.layer->wait_for_counter("hung", 1, event_bound)
                             : w.layer->wait_for_counter("calls", calls + 1, event_bound));
        EXPECT_TRUE(w.desktop->answers_pings_throughout(w.shown->id, 3s, 1s))
            << "the event loop stopped answering while the share held a read";

        // The share answers again; a peer writes.
        ASSERT_TRUE(row.hang ? w.layer->release() : w.layer->set({"delay_ms=0"}));
        test_support::write_file(w.file, "after the stall\r\n");
        EXPECT_TRUE(eventually([&] { return w.desktop->demands_attention(w.shown->id); }, event_bound))
            << "the peer's line did not reach the box";
        w.desktop->request_close(w.shown->id);
        EXPECT_EQ(w.window->wait_exit(event_bound), 0);
        EXPECT_EQ(file_bytes(w.file), "after the stall\r\n") << "the close did not write the box's line";
    }
}

// A close while the share holds a tick's read of the peer's line: the
// window leaves the screen at once, and the close's write follows the read.
// A share that answers again is waited for, also one that answers slowly,
// each call taking a second, so that the close's work outlasts 10 s in all:
// either way the read's line goes out whole, with no report of a timeout.
TEST(StorageWindow, ACloseOnAShareThatDoesNotAnswer) {
    struct Row {
        const char* name;
        std::vector<std::string> then;  // the layer's settings once the window is gone
        std::chrono::seconds at_least;  // what the close's work then takes
    };
    const Row rows[] = {
        {"the share answers again", {"hang=0"}, 0s},
        {"the share answers again, slowly", {"delay_ms=1000", "hang=0"}, 10s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WindowOnTheLayer w("L\r\n", false);
        if (!w.skipped.empty()) GTEST_SKIP() << w.skipped;
        ASSERT_TRUE(w.shown.has_value()) << "no main window";
        test_support::write_file(w.file, "peer\r\n");
        ASSERT_TRUE(w.layer->set({"hang=1"}));
        ASSERT_TRUE(w.layer->wait_for_counter("hung", 1, event_bound));

        auto closed = std::chrono::steady_clock::now();
        w.desktop->request_close(w.shown->id);
        EXPECT_TRUE(eventually([&] { return !w.mapped(); }, 5s)) << "the window waited for the share";
        auto gone = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed);
        EXPECT_FALSE(w.window->wait_exit(0ms).has_value()) << "the program ended without its write";
        long truncates = w.layer->counter("truncates");
        ASSERT_TRUE(w.layer->set(row.then));

        // A few dozen calls of a second each, on a loaded machine. A program
        // that gave the write up would wait on its report of the timeout.
        EXPECT_EQ(w.window->wait_exit(90s), 0);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed);
        std::cout << "observed: " << row.name << ": the window left the screen " << gone.count()
                  << " ms after the close, the program ended after " << took.count() << " ms" << std::endl;
        EXPECT_GE(took, row.at_least) << "the close's work was to outlast the bound in all";
        EXPECT_GT(w.layer->counter("truncates"), truncates) << "the close wrote nothing";
        EXPECT_EQ(file_bytes(w.file), "peer\r\n");
    }
}

}  // namespace
