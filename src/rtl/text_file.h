// Text files: the runtime's line input and output over the OS file layer.
//
// Each step leaves a failure code pending instead of throwing; check() turns a
// pending code into EInOutError and clears it. A step taken while a code is
// pending does nothing. Whatever fails, the file is released when the object
// goes: no handle outlives it.
//
// Rewriting never leaves part of a line: before the file is emptied, the
// writer keeps the line it replaces (the file's bytes up to and including
// its first line end, at most max_line_length + 2 of them: a reader uses
// nothing after them). Once the file is emptied, a write or a sync that
// fails, or a rewriting given up before its close, puts that line back
// (OsFiles::restore) while the file is still held, and the failure stays
// the one reported. Only a restore that fails itself (the share gone) can
// leave the file cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rtl/os_file.h"

namespace rtl {

class TextFile {
public:
    static constexpr std::size_t buffer_size = 128;
    // The longest line read_line() takes, in the file's bytes before its line
    // end (a lone CR counts, though it is dropped); a longer one fails with 8,
    // not enough memory, once this many bytes have been read. A message is a
    // line a person typed into one box: a mebibyte is far above any of them,
    // and small enough that a hostile file cannot make the program hold more
    // than a few of it, nor read on for long.
    static constexpr std::size_t max_line_length = std::size_t{1} << 20;

    // Names the file; touches no file system. Its opens go through the file
    // layer in place at each open (os_files()), or through the one given.
    explicit TextFile(std::string name);
    TextFile(std::string name, OsFiles& files);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Opens an existing file for reading.
    void reset();
    // Creates or opens the file for writing. What it held stays until
    // reserve(), or until the first bytes go to the file, empties it.
    void rewrite();
    // Makes sure that size bytes fit in the file before its old contents
    // go: a refusal (no room, the file-size limit) leaves its code pending and
    // the file as it was. Then empties the file.
    void reserve(std::size_t size);
    // Appends the text to the output, writing each full 128-byte block at once.
    void write(std::string_view text);
    // Appends CR LF.
    void write_line_end();
    // Reads up to the next line end (LF, CR LF, byte 26 or the end of the file)
    // and moves past it. A lone CR is dropped. A line longer than
    // max_line_length gives no text and leaves 8 pending.
    std::string read_line();
    // Whether the last read_line() stopped at a line end (LF, CR LF or byte
    // 26), not at the end of the file or a failure.
    bool line_ended() const { return line_ended_; }
    // The open file's size now, where the system can tell; nothing while
    // the file is closed or a failure is pending.
    std::optional<std::uint64_t> size();
    // Writes what remains buffered, if the file is open for writing, makes
    // sure the storage took it (putting the old line back if not), and
    // releases the file.
    void close();
    // Raises the pending failure as EInOutError, and clears it.
    void check();

    int pending() const { return pending_; }

private:
    enum class Mode { closed, reading, writing };

    bool flush();
    bool emptied(std::size_t room);  // empties the file once, making room first
    bool keep_old_line();  // reads what emptied() is to put back on failure
    void give_back();  // after a failure past the emptying: the old line back
    int peek_byte();  // the next byte, or -1 at the end of the file or on failure
    std::string line_too_long();
    void release();

    std::string name_;
    OsFiles* given_ = nullptr;
    OsFiles* files_ = nullptr;
    OsHandle handle_ = 0;
    Mode mode_ = Mode::closed;
    bool emptied_ = false;  // writing: whether the old contents have gone
    bool given_back_ = false;  // writing: whether they were put back
    int given_back_for_ = 0;  // the failure that made it, which each later flush gives again
    std::string kept_;  // writing: the old line, put back on failure
    int pending_ = 0;
    std::array<char, buffer_size> buffer_{};
    std::size_t buffer_pos_ = 0;  // next byte to take (reading) or free slot (writing)
    std::size_t buffer_end_ = 0;  // end of the bytes read into the buffer
    bool line_ended_ = false;
};

}  // namespace rtl
