// The storage table: what a send and the readers leave on the storage a chat
// folder really sits on, with filechat-cli run as it is. Each row is one
// finding on one storage:
//
//   storages   loop-mounted ext2, ext4, XFS and btrfs images, a tmpfs, the
//              FAT family of USB sticks (vfat and exFAT, by the kernel where
//              it has them, else through FUSE: fusefat, exfat-fuse), and the
//              fault layer (support/fault_fuse.cpp) over one of them
//   rows       DoesNotFit       a line that does not fit the free room
//              FitsOnceOldGoes  a line that fits once the old one is gone
//              FirstDoesNotFit  the first line, with no file yet, that does
//                               not fit: no file is left, nor (once the
//                               daemon has the release) a FUSE daemon's
//                               hidden one
//              FailsAtBlock2    the write failing at the second 128-byte block
//              SlowWriter       a writer through a slow layer whose lock the
//                               readers on the disk itself cannot see
//              ShortWrites      each write stored half, and said so
//              LostWrite        the write said done and not stored
//              TruncateDropped  the truncation said done and not made
//              NameInCapitals   a peer's "BUFER" on a stick whose names
//                               know no case: the same file as "bufer"
//              SameSizeSoon     a new line of the old one's size within the
//                               2 seconds that FAT's times tell apart
//
// Each row asserts the sound outcomes only: the file holds the previous line
// byte for byte, or the whole new one; readers print the old line or the
// whole new one, never part; a send that did not land fails, never exit 0
// with the line gone. Each prints what it saw ("observed: ...") for the
// table of figures.
//
// Mounting takes root, the file systems and their mkfs, and /dev/fuse: a row
// without them skips, saying which.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_fuse.h"
#include "support/loop_disk.h"
#include "support/poll.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace {

using namespace std::chrono_literals;
using test_support::FaultFuse;
using test_support::file_bytes;
using test_support::LoopDisk;
using test_support::ToolProcess;
using test_support::ToolResult;

const std::string crlf = "\r\n";

enum class Finding {
    DoesNotFit,
    FitsOnceOldGoes,
    FirstDoesNotFit,
    FailsAtBlock2,
    SlowWriter,
    ShortWrites,
    LostWrite,
    TruncateDropped,
    NameInCapitals,
    SameSizeSoon
};

struct Row {
    std::string name;  // the row's name: finding and storage
    Finding finding;
    std::string disk;                     // the LoopDisk kind
    std::vector<std::string> layer;       // the fault layer's settings over the disk; none: no layer
    bool through_layer() const { return !layer.empty(); }
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

// The storage a row runs on: the disk, and the layer over it when the row has one.
class Storage {
public:
    // The layer starts with the row's settings when `faulty`; otherwise the
    // row switches them on when it comes to the fault.
    explicit Storage(const Row& row, bool faulty = false) {
        unsigned mib = 0;
        disk_ = std::make_unique<LoopDisk>(row.disk, mib);
        if (!disk_->mounted()) {
            reason_ = disk_->reason();
            return;
        }
        std::filesystem::create_directory(disk_->folder() / "chat");
        if (row.through_layer()) {
            layer_ = std::make_unique<FaultFuse>(FILECHAT_FAULT_FUSE, disk_->folder() / "chat",
                                                 faulty ? row.layer : std::vector<std::string>{});
            if (!layer_->mounted()) {
                reason_ = layer_->reason();
                return;
            }
        }
        ok_ = true;
    }
    bool ok() const { return ok_; }
    const std::string& reason() const { return reason_; }
    LoopDisk& disk() { return *disk_; }
    const LoopDisk& disk() const { return *disk_; }
    FaultFuse* layer() { return layer_.get(); }
    // Where the writer works: through the layer when there is one.
    std::string chat() const { return layer_ ? layer_->mount_point().string() : (disk_->folder() / "chat").string(); }
    // The folder on the disk itself: another view, where the layer has one.
    std::string on_disk() const { return (disk_->folder() / "chat").string(); }
    std::optional<std::string> file() const { return file_bytes(on_disk() + "/bufer"); }

private:
    std::unique_ptr<LoopDisk> disk_;
    std::unique_ptr<FaultFuse> layer_;  // unmounted before the disk
    bool ok_ = false;
    std::string reason_;
};

ToolResult cli(const std::vector<std::string>& args, const std::string& input = "") {
    return test_support::run_tool(FILECHAT_CLI, args, input);
}

ToolResult send(const std::string& folder, const std::string& text) {
    // Long lines go by standard input: an argument holds at most 128 KiB.
    return cli({"send", "--raw", "--dir", folder}, text + "\n");
}

ToolResult read(const std::string& folder) { return cli({"read", "--raw", "--wait", "5", "--dir", folder}); }

// A file's bytes told briefly: its size, and whether it is one of the lines.
std::string told(const std::optional<std::string>& bytes, const std::string& previous, const std::string& next) {
    if (!bytes) return "no file";
    if (*bytes == previous + crlf) return "the previous line (" + std::to_string(bytes->size()) + " bytes)";
    if (*bytes == next + crlf) return "the whole new line (" + std::to_string(bytes->size()) + " bytes)";
    bool ends = bytes->size() >= 2 && bytes->compare(bytes->size() - 2, 2, crlf) == 0;
    return std::to_string(bytes->size()) + " bytes, " + (ends ? "with" : "without") + " a line end";
}

std::string told_read(const ToolResult& r, const std::string& previous, const std::string& next) {
    if (r.exit_code != 0) return "exit " + std::to_string(r.exit_code) + " " + r.err.substr(0, r.err.find('\n'));
    std::string line = r.out.substr(0, r.out.find('\n'));
    if (line == previous) return "the previous line";
    if (line == next) return "the whole new line";
    return std::to_string(line.size()) + " bytes";
}

// The row's findings, with what mounts its disk where that is FUSE.
void observed(const Row& row, const Storage& storage, const std::string& what) {
    std::string driver = storage.disk().driver();
    std::string through = driver == "kernel" ? "" : " (" + storage.disk().kind() + " through " + driver + ")";
    std::cout << "observed: " << row.name << through << ": " << what << std::endl;
    ::testing::Test::RecordProperty("observed", what + through);
}

// A sound send: it landed whole (exit 0, the file holds the new line), or it
// failed, saying so, and the file holds the previous line byte for byte.
void expect_sound_send(const ToolResult& r, const std::optional<std::string>& file, const std::string& previous,
                       const std::string& next) {
    if (r.exit_code == 0) {
        EXPECT_TRUE(file == next + crlf) << "exit 0, and the file holds " << told(file, previous, next);
    } else {
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("I/O error"), std::string::npos) << r.err;
        EXPECT_TRUE(file == previous + crlf) << "a failed send (" << r.err << ") left " << told(file, previous, next);
    }
}

// A sound read: the previous line or the whole new one, or a failure that says so.
void expect_sound_read(const ToolResult& r, const std::string& previous, const std::string& next) {
    if (r.exit_code != 0) {
        EXPECT_NE(r.err.find("I/O error"), std::string::npos) << r.err;
        return;
    }
    std::string line = r.out.substr(0, r.out.find('\n'));
    EXPECT_TRUE(line == previous || line == next) << "read printed " << told_read(r, previous, next);
}

class StorageTable : public ::testing::TestWithParam<Row> {};

TEST_P(StorageTable, Runs) {
    const Row& row = GetParam();
    const std::string previous = "previous message";
    switch (row.finding) {
    case Finding::DoesNotFit: {
        // 40 KiB free, a 100,000-byte line.
        Storage storage(row, true);
        if (!storage.ok()) GTEST_SKIP() << storage.reason();
        ASSERT_EQ(send(storage.chat(), previous).exit_code, 0);
        storage.disk().fill(40 * 1024);
        const auto free = storage.disk().free_bytes();
        const std::string next(100000, 'n');
        auto r = send(storage.chat(), next);
        auto file = storage.file();
        auto reading = read(storage.chat());
        observed(row, storage, "free " + std::to_string(free / 1024) + " KiB; send exit " +
                          std::to_string(r.exit_code) + " " + r.err.substr(0, r.err.find('\n')) + "; the file holds " +
                          told(file, previous, next) + "; read gives " + told_read(reading, previous, next));
        expect_sound_send(r, file, previous, next);
        expect_sound_read(reading, previous, next);
        break;
    }
    case Finding::FitsOnceOldGoes: {
        // 300 KiB in the file, 96 KiB free, a 348 KiB line: it fits once the old one goes.
        Storage storage(row, true);
        if (!storage.ok()) GTEST_SKIP() << storage.reason();
        const std::string old_line(300 * 1024 - 2, 'o');
        ASSERT_EQ(send(storage.chat(), old_line).exit_code, 0);
        storage.disk().fill(96 * 1024);
        const auto free = storage.disk().free_bytes();
        const std::string next(348 * 1024 - 2, 'n');
        auto r = send(storage.chat(), next);
        auto file = storage.file();
        observed(row, storage, "free " + std::to_string(free / 1024) + " KiB; send exit " +
                          std::to_string(r.exit_code) + " " + r.err.substr(0, r.err.find('\n')) + "; the file holds " +
                          told(file, old_line, next));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(file == next + crlf) << told(file, old_line, next);
        break;
    }
    case Finding::FirstDoesNotFit: {
        // 40 KiB free, no file, a 100,000-byte line.
        Storage storage(row, true);
        if (!storage.ok()) GTEST_SKIP() << storage.reason();
        storage.disk().fill(40 * 1024);
        auto r = send(storage.chat(), std::string(100000, 'n'));
        auto listing = [&] {
            std::string listed;
            for (const auto& entry : std::filesystem::directory_iterator(storage.on_disk()))
                listed += (listed.empty() ? "" : ", ") + entry.path().filename().string();
            return listed;
        };
        // The file goes while the send still holds it; a FUSE daemon that
        // hides a file removed while open (libfuse's .fuse_hidden...) takes
        // it away at the release, which the kernel sends once the close has
        // returned: waited for.
        const std::string at_exit = listing();
        std::string listed = at_exit;
        test_support::eventually([&] { return (listed = listing()).empty(); }, test_support::event_bound);
        observed(row, storage, "send exit " + std::to_string(r.exit_code) + " " + r.err.substr(0, r.err.find('\n')) +
                                   "; the folder holds " + (at_exit.empty() ? "nothing" : at_exit) +
                                   (at_exit.empty() ? "" : ", then " + (listed.empty() ? "nothing" : listed)));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("I/O error 112."), std::string::npos) << r.err;
        EXPECT_EQ(listed, "");
        break;
    }
    case Finding::FailsAtBlock2:
    case Finding::ShortWrites:
    case Finding::TruncateDropped: {
        // A 1000-byte line (8 blocks of 128 bytes in all) after a line of 16.
        Storage storage(row);
        if (!storage.ok()) GTEST_SKIP() << storage.reason();
        std::string before = row.finding == Finding::TruncateDropped ? std::string(3000, 'p') : previous;
        ASSERT_EQ(send(storage.chat(), before).exit_code, 0);
        ASSERT_TRUE(storage.layer()->set(row.layer));
        const std::string next(1000, 'n');
        auto r = send(storage.chat(), next);
        ASSERT_TRUE(storage.layer()->reset());
        auto file = storage.file();
        auto reading = read(storage.chat());
        auto reading_on_disk = read(storage.on_disk());
        observed(row, storage, "send exit " + std::to_string(r.exit_code) + " " + r.err.substr(0, r.err.find('\n')) +
                          "; the file holds " + told(file, before, next) + "; read gives " +
                          told_read(reading, before, next) + ", on the disk itself " +
                          told_read(reading_on_disk, before, next));
        if (row.finding == Finding::TruncateDropped) {
            // The old line's tail may stay behind the new line's end: the
            // first line is what every reader takes.
            if (r.exit_code == 0) {
                ASSERT_TRUE(file.has_value());
                EXPECT_EQ(file->substr(0, next.size() + 2), next + crlf) << told(file, before, next);
            } else {
                EXPECT_TRUE(file == before + crlf) << told(file, before, next);
            }
        } else if (row.finding == Finding::ShortWrites) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(file == next + crlf) << told(file, before, next);
        } else {
            EXPECT_NE(r.exit_code, 0) << "the layer failed a write, and the send said nothing";
            expect_sound_send(r, file, before, next);
        }
        expect_sound_read(reading, before, next);
        expect_sound_read(reading_on_disk, before, next);
        break;
    }
    case Finding::LostWrite: {
        // The layer says the send's one write was done, and stores nothing.
        Storage storage(row);
        if (!storage.ok()) GTEST_SKIP() << storage.reason();
        ASSERT_EQ(send(storage.chat(), previous).exit_code, 0);
        ASSERT_TRUE(storage.layer()->set(row.layer));
        const std::string next = "the new message";
        auto r = send(storage.chat(), next);
        ASSERT_TRUE(storage.layer()->reset());
        auto file = storage.file();
        auto reading = read(storage.chat());
        observed(row, storage, "send exit " + std::to_string(r.exit_code) + " " + r.err.substr(0, r.err.find('\n')) +
                          "; the file holds " + told(file, previous, next) + "; read gives " +
                          told_read(reading, previous, next));
        if (r.exit_code == 0) EXPECT_TRUE(file == next + crlf) << "exit 0, and the file holds " << told(file, previous, next);
        else EXPECT_NE(r.err.find("I/O error"), std::string::npos) << r.err;
        expect_sound_read(reading, previous, next);
        break;
    }
    case Finding::SlowWriter: {
        // The writer goes through the slow layer, whose locks stay there; the
        // readers read the disk itself, back to back, for as long as the send
        // takes, and a watch there prints each change.
        Storage storage(row);
        if (!storage.ok()) GTEST_SKIP() << storage.reason();
        ASSERT_EQ(send(storage.chat(), previous).exit_code, 0);
        ToolProcess watch(FILECHAT_CLI, {"watch", "--raw", "--dir", storage.on_disk()});
        ASSERT_TRUE(watch.wait_for_output(previous + "\n", 10s)) << watch.err();
        ASSERT_TRUE(storage.layer()->set(row.layer));
        const std::string next(1000, 'n');
        ToolProcess sender(FILECHAT_CLI, {"send", "--raw", "--dir", storage.chat()});
        sender.give_input(next + "\n");
        int reads = 0, torn = 0;
        std::set<std::size_t> torn_sizes;
        std::optional<ToolResult> sent;
        for (;;) {
            auto r = read(storage.on_disk());
            ++reads;
            if (r.exit_code == 0) {
                std::string line = r.out.substr(0, r.out.find('\n'));
                if (line != previous && line != next) {
                    ++torn;
                    torn_sizes.insert(line.size());
                }
            }
            expect_sound_read(r, previous, next);
            // The send ends by itself; read on until it has.
            auto done = sender.finish(0ms);
            if (done.exit_code != -1) {
                sent = done;
                break;
            }
            if (reads > 500) break;
        }
        ASSERT_TRUE(sent.has_value()) << "the send did not end";
        ASSERT_TRUE(storage.layer()->reset());
        // The watch prints the new line once it is whole; what it printed
        // before is the previous line, or torn lines.
        watch.wait_for_output(next + "\n", 10s);
        std::vector<std::string> printed;
        std::istringstream lines(watch.out());
        for (std::string line; std::getline(lines, line);) printed.push_back(line);
        int watch_torn = 0;
        for (const auto& line : printed)
            if (line != previous && line != next) ++watch_torn;
        std::string sizes;
        for (auto s : torn_sizes) sizes += (sizes.empty() ? "" : ", ") + std::to_string(s);
        observed(row, storage, "send exit " + std::to_string(sent->exit_code) + "; the file holds " +
                          told(storage.file(), previous, next) + "; " + std::to_string(torn) + " of " +
                          std::to_string(reads) + " reads on the disk gave part of the line (" +
                          (sizes.empty() ? "none" : sizes + " bytes") + "); watch printed " +
                          std::to_string(printed.size()) + " lines, " + std::to_string(watch_torn) + " of them part");
        EXPECT_EQ(sent->exit_code, 0) << sent->err;
        EXPECT_EQ(torn, 0);
        EXPECT_EQ(watch_torn, 0);
        EXPECT_TRUE(!printed.empty() && printed.back() == next) << "watch did not print the new line";
        break;
    }
    case Finding::NameInCapitals: {
        // A peer whose system names the file in capitals put it there; the
        // stick knows no case, so it is the file, to read and to rewrite,
        // and no second file comes beside it.
        Storage storage(row);
        if (!storage.ok()) GTEST_SKIP() << storage.reason();
        test_support::write_file(storage.on_disk() + "/BUFER", previous + crlf);
        auto before = read(storage.chat());
        const std::string next = "the new message";
        auto r = send(storage.chat(), next);
        auto after = read(storage.chat());
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(storage.on_disk()))
            names.push_back(entry.path().filename().string());
        std::string listed;
        for (const auto& name : names) listed += (listed.empty() ? "" : ", ") + name;
        auto file = storage.file();
        observed(row, storage, "read gives " + told_read(before, previous, next) + "; send exit " +
                          std::to_string(r.exit_code) + " " + r.err.substr(0, r.err.find('\n')) +
                          "; the folder holds " + listed + "; the file holds " + told(file, previous, next) +
                          "; read then gives " + told_read(after, previous, next));
        EXPECT_EQ(before.exit_code, 0) << before.err;
        EXPECT_EQ(before.out, previous + "\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        ASSERT_EQ(names.size(), 1u) << listed;
        EXPECT_TRUE(file == next + crlf) << told(file, previous, next);
        EXPECT_EQ(after.out, next + "\n");
        break;
    }
    case Finding::SameSizeSoon: {
        // Lines of one size back to back, each well within the 2 seconds in
        // which FAT keeps one modification time: a watch on the disk prints
        // every one (it waits for each before the next is sent), and read
        // gives the last.
        Storage storage(row);
        if (!storage.ok()) GTEST_SKIP() << storage.reason();
        ASSERT_EQ(send(storage.chat(), "message 0").exit_code, 0);
        ToolProcess watch(FILECHAT_CLI, {"watch", "--raw", "--dir", storage.chat()});
        ASSERT_TRUE(watch.wait_for_output("message 0\n", 10s)) << watch.err();
        int printed = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= 5; ++i) {
            const std::string line = "message " + std::to_string(i);
            ASSERT_EQ(send(storage.chat(), line).exit_code, 0);
            if (!watch.wait_for_output(line + "\n", test_support::event_bound)) break;
            ++printed;
        }
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        auto last = read(storage.chat());
        observed(row, storage, "5 lines of 9 bytes in " + std::to_string(took.count()) + " ms; watch printed " +
                          std::to_string(printed) + " of them; read gives " +
                          (last.out == "message 5\n" ? std::string("the last") : "\"" + last.out + "\""));
        EXPECT_EQ(printed, 5) << watch.out();
        EXPECT_EQ(last.out, "message 5\n");
        break;
    }
    }
}

std::vector<Row> rows() {
    std::vector<Row> all;
    const std::vector<std::string> disks = {"ext2", "ext4", "xfs", "btrfs", "tmpfs"};
    for (const auto& disk : disks) {
        all.push_back({"DoesNotFit_" + disk, Finding::DoesNotFit, disk, {}});
        all.push_back({"FitsOnceOldGoes_" + disk, Finding::FitsOnceOldGoes, disk, {}});
        all.push_back({"FirstDoesNotFit_" + disk, Finding::FirstDoesNotFit, disk, {}});
        all.push_back({"FailsAtBlock2_EIO_layer_over_" + disk, Finding::FailsAtBlock2, disk, {"fail_write=2"}});
        all.push_back({"SlowWriter_layer_over_" + disk, Finding::SlowWriter, disk, {"delay_ms=60", "flock=local"}});
    }
    // The FAT family of USB sticks: no sparse files, no reservation through
    // FUSE, times to 2 seconds, names without case, no permissions.
    for (const std::string disk : {"vfat", "exfat"}) {
        all.push_back({"DoesNotFit_" + disk, Finding::DoesNotFit, disk, {}});
        all.push_back({"FitsOnceOldGoes_" + disk, Finding::FitsOnceOldGoes, disk, {}});
        all.push_back({"FirstDoesNotFit_" + disk, Finding::FirstDoesNotFit, disk, {}});
        all.push_back({"FailsAtBlock2_EIO_layer_over_" + disk, Finding::FailsAtBlock2, disk, {"fail_write=2"}});
        all.push_back({"SlowWriter_layer_over_" + disk, Finding::SlowWriter, disk, {"delay_ms=60", "flock=local"}});
        all.push_back({"NameInCapitals_" + disk, Finding::NameInCapitals, disk, {}});
        all.push_back({"SameSizeSoon_" + disk, Finding::SameSizeSoon, disk, {}});
    }
    // The layer that cannot reserve room, over a tmpfs.
    all.push_back({"DoesNotFit_layer_without_fallocate", Finding::DoesNotFit, "tmpfs", {"fallocate=refuse"}});
    all.push_back({"FitsOnceOldGoes_layer_without_fallocate", Finding::FitsOnceOldGoes, "tmpfs", {"fallocate=refuse"}});
    all.push_back({"FirstDoesNotFit_layer_without_fallocate", Finding::FirstDoesNotFit, "tmpfs", {"fallocate=refuse"}});
    // Nor a size: statfs all 0 (a FUSE file system without statfs; fusefat on FAT32).
    all.push_back({"FitsOnceOldGoes_layer_without_fallocate_or_size", Finding::FitsOnceOldGoes, "tmpfs",
                   {"fallocate=refuse", "free=none"}});
    all.push_back({"FailsAtBlock2_ENOSPC_layer_over_tmpfs", Finding::FailsAtBlock2, "tmpfs",
                   {"fail_write=2", "fail_errno=ENOSPC"}});
    all.push_back({"ShortWrites_layer_over_tmpfs", Finding::ShortWrites, "tmpfs", {"short_write=1"}});
    all.push_back({"LostWrite_layer_over_tmpfs", Finding::LostWrite, "tmpfs", {"lose_writes=1"}});
    all.push_back({"TruncateDropped_layer_over_tmpfs", Finding::TruncateDropped, "tmpfs", {"drop_truncate=1"}});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Storage, StorageTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& row) { return row.param.name; });

}  // namespace
