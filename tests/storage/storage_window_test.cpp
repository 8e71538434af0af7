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
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "e2e/x11/x11_desktop.h"
#include "support/fault_fuse.h"
#include "support/loop_disk.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace {

using namespace std::chrono_literals;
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
              << "; after the window's first show " << told(after_show) << "; after its close "
              << told(after_close) << std::endl;
    EXPECT_TRUE(after_show == previous + crlf) << told(after_show);
}

}  // namespace
