// The text file's buffering, seen through the calls it makes to the file layer.
#include "rtl/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/sysutils.h"
#include "support/fault_files.h"
#include "support/temp_dir.h"

namespace {

using test_support::FaultFiles;
using Sizes = std::vector<std::size_t>;

// Each full 128-byte block is written as soon as it is full; the rest only at
// the close.
TEST(TextFileWrite, WritesFullBlocksAtOnceAndTheRestAtTheClose) {
    struct Case {
        std::size_t text_size;
        Sizes written_by_the_line;  // while writing the text and its line end
        Sizes written_by_the_close;
    };
    const Case cases[] = {
        {0, {}, {2}},
        {3, {}, {5}},
        {125, {}, {127}},
        {126, {128}, {}},  // the line end fills the block
        {127, {128}, {1}},
        {300, {128, 128}, {46}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text of " + std::to_string(c.text_size) + " bytes");
        test_support::TempWorkingDir dir;
        FaultFiles files;
        rtl::TextFile file("bufer");
        file.rewrite();
        file.write(std::string(c.text_size, 'x'));
        file.write_line_end();
        file.check();
        EXPECT_EQ(files.write_sizes(), c.written_by_the_line);
        file.close();
        file.check();
        Sizes by_close(files.write_sizes().begin() + static_cast<std::ptrdiff_t>(c.written_by_the_line.size()),
                       files.write_sizes().end());
        EXPECT_EQ(by_close, c.written_by_the_close);
        EXPECT_EQ(files.held(), 0);
    }
}

TEST(TextFileRead, ReadsOnlyAsFarAsTheLineEnd) {
    test_support::TempWorkingDir dir;
    test_support::write_file("bufer", "first\r\n" + std::string(1000, 'y'));
    FaultFiles files;
    rtl::TextFile file("bufer");
    file.reset();
    EXPECT_EQ(file.read_line(), "first");
    file.close();
    file.check();
    EXPECT_EQ(files.calls(FaultFiles::Call::read), 1);
}

// A line may be as long as the limit, and is read whole; one byte more, or a
// run of lone CRs that long, fails with 8 once the limit has been read past,
// and gives no text. The file is never read much further than the limit.
TEST(TextFileRead, ALineLongerThanTheLimitFailsWith8) {
    constexpr std::size_t limit = rtl::TextFile::max_line_length;
    const std::string at_limit(limit, 'x');
    const std::string more(4 * limit, 'z');  // never read
    struct Case {
        const char* what;
        std::string contents;
        int code;
        std::string line;
    };
    const Case cases[] = {
        {"a line at the limit, then CR LF", at_limit + "\r\n" + more, 0, at_limit},
        {"a line at the limit, then the end", at_limit, 0, at_limit},
        {"a line at the limit, then byte 26", at_limit + "\x1a" + more, 0, at_limit},
        {"one byte more, then the end", at_limit + "y", 8, ""},
        {"a longer line", at_limit + more, 8, ""},
        {"lone CRs past the limit", std::string(limit + 1, '\r') + more, 8, ""},
        {"a lone CR in a line at the limit", at_limit.substr(1) + "\r" + more, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempWorkingDir dir;
        test_support::write_file("bufer", c.contents);
        FaultFiles files;
        rtl::TextFile file("bufer");
        file.reset();
        std::string line = file.read_line();
        EXPECT_EQ(file.pending(), c.code);
        EXPECT_TRUE(line == c.line) << "a line of " << line.size() << " bytes";
        EXPECT_LE(static_cast<std::size_t>(files.calls(FaultFiles::Call::read)), limit / rtl::TextFile::buffer_size + 2);
        if (c.code != 0) {
            try {
                file.check();
                ADD_FAILURE() << "no failure raised";
            } catch (const rtl::EInOutError& e) {
                EXPECT_EQ(e.ErrorCode, 8);
                EXPECT_EQ(e.Message(), "I/O error 8");
            }
        }
        file.close();
        file.check();
        EXPECT_EQ(files.held(), 0);
    }
}

// A step taken while a failure is pending does nothing; the check reports the
// first failure and clears it; the file is released all the same.
TEST(TextFilePending, LaterStepsWaitForTheCheckAndTheFileIsReleased) {
    test_support::TempWorkingDir dir;
    FaultFiles files;
    files.fail(FaultFiles::Call::write, 1, 112);
    {
        rtl::TextFile file("bufer");
        file.rewrite();
        file.write(std::string(200, 'x'));  // the first block fails
        EXPECT_EQ(file.pending(), 112);
        file.write("more");
        file.close();  // does nothing: the failure is still pending
        EXPECT_EQ(files.calls(FaultFiles::Call::write), 1);
        EXPECT_EQ(files.calls(FaultFiles::Call::close), 0);
        try {
            file.check();
            ADD_FAILURE() << "no failure raised";
        } catch (const rtl::EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, 112);
        }
        EXPECT_EQ(file.pending(), 0);
        EXPECT_NO_THROW(file.check());
    }
    EXPECT_EQ(files.held(), 0);  // released when the text file went
}

// A disk that stays full: the first block that fails puts the old line back;
// after the check each later block fails again, without reaching the file,
// and the file is released all the same, holding the old line.
TEST(TextFilePending, AFailureThatLastsIsReportedAtEachCheck) {
    test_support::TempWorkingDir dir;
    test_support::write_file("bufer", "old\r\nsecond\r\n");
    FaultFiles files;
    files.fail(FaultFiles::Call::write, 2, 112, test_support::Times::from_then_on);
    {
        rtl::TextFile file("bufer");
        file.rewrite();
        file.check();
        for (int block = 0; block < 3; ++block) {
            SCOPED_TRACE("block " + std::to_string(block));
            file.write(std::string(rtl::TextFile::buffer_size, 'x'));
            EXPECT_EQ(file.pending(), block == 0 ? 0 : 112);
            if (block == 0) continue;
            EXPECT_THROW(file.check(), rtl::EInOutError);
            EXPECT_EQ(file.pending(), 0);
        }
        EXPECT_EQ(files.calls(FaultFiles::Call::write), 2);
        EXPECT_EQ(files.restored(), std::vector<std::string>{"old\r\n"});
        EXPECT_EQ(files.held(), 1);
        file.close();
        EXPECT_EQ(file.pending(), 112);
    }
    EXPECT_EQ(files.held(), 0);
    // Only the first line is kept: nothing after it is ever read.
    EXPECT_EQ(test_support::file_bytes("bufer"), "old\r\n");
}

// What the writer keeps of the file it replaces, to put back: the bytes up
// to and including the first line end (LF, or byte 26), or the whole file
// where it has none, but never more than the longest line a reader takes
// and its line end: a reader of the file put back gets what it got before.
TEST(TextFileRewriting, KeepsTheFirstLineOfTheFileItReplaces) {
    const std::size_t most = rtl::TextFile::max_line_length + 2;
    struct Case {
        const char* what;
        std::string old;
        std::string kept;
    };
    const std::string long_line(10000, 'l');
    const Case cases[] = {
        {"a line and another", "a\r\nb\r\n", "a\r\n"},
        {"a line ended by LF", "a\nb", "a\n"},
        {"a line ended by byte 26", "a\x1a" "b\r\n", "a\x1a"},
        {"no line end", "abc", "abc"},
        {"an empty file", "", ""},
        {"a line end at the end of the first read", std::string(4095, 'x') + "\nrest", std::string(4095, 'x') + "\n"},
        {"a long first line", long_line + "\r\nnext\r\n", long_line + "\r\n"},
        {"a line longer than any read", std::string(3 << 20, 'z'), std::string(most, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempWorkingDir dir;
        test_support::write_file("bufer", c.old);
        {
            FaultFiles files;
            files.fail(FaultFiles::Call::write, 1, 112);
            rtl::TextFile file("bufer");
            file.rewrite();
            file.write(std::string(200, 'n'));
            EXPECT_EQ(file.pending(), 112);
            ASSERT_EQ(files.restored().size(), 1u);
            EXPECT_EQ(files.restored()[0].size(), c.kept.size());
            EXPECT_EQ(files.restored()[0], c.kept);
        }
        EXPECT_EQ(test_support::file_bytes("bufer"), c.kept);
    }
}

// Steps that don't fit the file's state: 103 file not open, 104 not open for
// input, 105 not open for output.
TEST(TextFilePending, StepsOutOfOrderFailWithTheirOwnCodes) {
    test_support::TempWorkingDir dir;
    test_support::write_file("bufer", "x\r\n");
    rtl::TextFile file("bufer");
    file.close();
    EXPECT_EQ(file.pending(), 103);
    EXPECT_THROW(file.check(), rtl::EInOutError);
    file.reset();
    file.write("x");
    EXPECT_EQ(file.pending(), 105);
    EXPECT_THROW(file.check(), rtl::EInOutError);
    file.rewrite();
    file.read_line();
    EXPECT_EQ(file.pending(), 104);
    EXPECT_THROW(file.check(), rtl::EInOutError);
}

}  // namespace
