// The chat: its folder, the exchange file "bufer" in it, and what this copy
// knows of the messages: the line it read last and its own message. Both
// programs talk to their peer through one Chat: the window program on the
// folder it chats in, filechat-cli on the folder of --dir.
//
// Each operation is one self-contained call that touches nothing but the
// chat, so that it may run on a thread other than the window's; its result
// is a plain value, and a failed file step raises EInOutError with the code
// and text of the runtime's I/O errors. One call at a time: a Chat is not
// made to be called from two threads at once.
//
// Reading: a line that may still be in the writing is not given. Every
// writer ends its line with CR LF, so a first line that the end of the file
// cuts off (a file of 0 bytes included), or a file whose size changed while
// it was read, may be a peer's line half written, by a writer whose hold this
// reader cannot see (another machine on a share) or whose blocks a client's
// cache shows late. Such bytes are remembered with the time they were first
// seen and the file's time of last write, and the receive gives nothing yet;
// a later receive that finds the same bytes, not written since, once
// settle_time has passed gives them by the usual line rules, so a file that
// really ends without a line end is still read (two writers each caught
// between truncation and first block leave the same 0 bytes, written at
// two times). Nothing waits
// in between: the caller looks again when it likes (the window at its next
// tick, the command-line peer after a pause).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rtl/os_file.h"
#include "rtl/os_folder.h"

namespace exchange {

inline constexpr const char* file_name = "bufer";

// The time now, in any steady count of milliseconds: the system's steady
// clock, or the simulated window system's virtual one.
using Clock = std::function<std::chrono::milliseconds()>;

// What the first line of some bytes is by the readers' rules: LF, CR LF, byte
// 26 or the end end it; a lone CR is dropped; a line of more than
// rtl::TextFile::max_line_length bytes (a dropped CR counts) is too long.
struct FirstLine {
    std::string text;
    bool ended = false;     // by a line end, not by the end of the bytes
    bool too_long = false;  // then text is empty
};
FirstLine first_line(std::string_view bytes);

// What a receive gives.
struct Received {
    // The file's first line, or nothing while it may still be in the writing:
    // then the box is left alone, and the next receive looks again.
    std::optional<std::string> line;
    // A line that the receive before did not give, with something in it, that
    // is not this copy's own coming back: it asks for the user's attention.
    bool news = false;
    // This copy's own message as the file gives it back.
    bool own = false;
};

class Chat {
public:
    // How long bytes that may still be in the writing must stay the same
    // before they are taken: longer than a share's writer takes for a line
    // (each 128-byte block a round trip) and than a client caches a file's
    // size (sshfs, rclone: a second). Measured from the look that first saw
    // them to a later one: the window's ticks come a second apart, so a line
    // settles at the second tick that sees it, and on the virtual clock of
    // the simulated window system always there. A real timer that comes a
    // moment early leaves it to the third.
    static constexpr std::chrono::milliseconds settle_time{1000};

    // The chat in folder ("." is the working directory), held open where the
    // system allows (rtl/os_folder.h). Files through the given layer, or the
    // one in place at each call (rtl::os_files()); time by the given clock,
    // or the system's steady clock. Touches nothing but the folder.
    explicit Chat(const std::string& folder = ".", Clock clock = {}, rtl::OsFiles* files = nullptr);

    // Makes the text the only line of the exchange file. Once written and
    // closed, the file is read back: a storage that dropped the line (the
    // file empty or cut, as a share client without a file cache does) has it
    // written once more, and if it is still missing the send fails with 59
    // (what a share's client gives for a step it failed). A peer's line found
    // in its place, or the file held by a writer, is left alone.
    void send(const std::string& text);

    // The first line of the exchange file, and what it is (Received). A
    // failure of the first look raises EInOutError; while bytes that may be
    // in the writing wait to settle, a look that finds the file taken (32)
    // or gone (2) gives nothing yet, and the next one tries again.
    Received receive();

    // The folder's own name for the exchange file, for a watcher of changes.
    std::string file_path() const { return folder_.name_of(file_name); }
    // The folder's name for itself.
    std::string folder_path() const { return folder_.name_of("."); }
    // Counts the times the folder was found anew after it had gone (a
    // watcher of the folder then watches the new one).
    int renewals() const { return renewals_; }

private:
    struct Look {
        std::string bytes;
        bool changed = false;  // the file's size changed while it was read
        std::int64_t written = 0;  // the time of its last write, as the size's look found it
    };
    Look look(bool sized = true);
    template <typename Operation>
    auto in_folder(const Operation& operation) -> decltype(operation());
    void write_once(const std::string& text);
    rtl::OsFiles& files() const { return files_ != nullptr ? *files_ : rtl::os_files(); }
    bool is_own(const std::string& line) const;

    rtl::OsFolder folder_;
    Clock clock_;
    rtl::OsFiles* files_;
    int renewals_ = 0;

    // The line the last receive gave.
    std::string last_read_;
    // This copy's last message as a reader gets it back from the file, until
    // a receive gives another line; while its write has not finished (the old
    // line gone), the file may hold any beginning of it. None: no message of
    // this copy's is in the file.
    std::optional<std::string> own_;
    bool own_written_ = true;
    // Bytes that may still be in the writing, and when they were first seen.
    struct Unsettled {
        std::string bytes;
        std::int64_t written;
        std::chrono::milliseconds since;
    };
    std::optional<Unsettled> unsettled_;
};

}  // namespace exchange
