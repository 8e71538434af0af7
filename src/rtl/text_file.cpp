#include "rtl/text_file.h"

#include <cstring>

#include "rtl/error_codes.h"
#include "rtl/sysutils.h"

namespace rtl {

namespace {
constexpr char cr = 13;
constexpr char lf = 10;
constexpr char ctrl_z = 26;
}  // namespace

TextFile::TextFile(std::string name) : name_(std::move(name)) {}

TextFile::TextFile(std::string name, OsFiles& files) : name_(std::move(name)), given_(&files) {}

TextFile::~TextFile() { release(); }

void TextFile::reset() {
    if (pending_ != 0) return;
    release();
    files_ = given_ != nullptr ? given_ : &os_files();
    pending_ = files_->open_read(name_.c_str(), &handle_);
    if (pending_ == 0) mode_ = Mode::reading;
    buffer_pos_ = buffer_end_ = 0;
}

void TextFile::rewrite() {
    if (pending_ != 0) return;
    release();
    files_ = given_ != nullptr ? given_ : &os_files();
    pending_ = files_->open_write_keeping(name_.c_str(), &handle_);
    if (pending_ == 0) mode_ = Mode::writing;
    emptied_ = given_back_ = false;
    kept_.clear();
    buffer_pos_ = buffer_end_ = 0;
}

void TextFile::reserve(std::size_t size) {
    if (pending_ != 0) return;
    if (mode_ != Mode::writing) {
        pending_ = mode_ == Mode::closed ? runtime_io_error::file_not_open : runtime_io_error::not_open_for_output;
        return;
    }
    emptied(size);
}

bool TextFile::emptied(std::size_t room) {
    if (!emptied_ && keep_old_line()) {
        pending_ = files_->truncate(handle_, room);
        emptied_ = pending_ == 0;
    }
    return emptied_;
}

bool TextFile::keep_old_line() {
    // A line end, and the line before it, up to the longest line a reader
    // takes: whatever comes after is never read, nor a longer line's rest.
    // A short line takes one read into the stack; a longer one goes on in
    // growing chunks.
    constexpr std::size_t most = max_line_length + 2;
    char first[4096];
    kept_.clear();
    for (std::size_t chunk = sizeof first; kept_.size() < most;) {
        std::size_t start = kept_.size();
        std::size_t wanted = chunk < most - start ? chunk : most - start;
        char* into = first;
        if (start > 0) {
            kept_.resize(start + wanted);
            into = kept_.data() + start;
        }
        std::size_t got = 0;
        pending_ = files_->read(handle_, into, wanted, &got);
        if (pending_ == windows_error::unexp_net_err || pending_ == windows_error::io_device) {
            // The storage fails the read (a share client that holds a size
            // another machine's write has changed fails every read of the
            // file, as rclone does, until it looks again): no line here to
            // keep, nor one any reader here can read. The rewriting goes
            // on, which mends the client's view; a failure after the
            // emptying then leaves the file empty, never cut.
            pending_ = 0;
            kept_.clear();
            return true;
        }
        if (pending_ != 0) return false;  // nothing changed yet: the send fails as it is
        std::size_t end = got;
        for (std::size_t i = 0; i < got; ++i) {
            if (into[i] == lf || into[i] == ctrl_z) {
                end = i + 1;
                break;
            }
        }
        if (start == 0)
            kept_.assign(first, end);
        else
            kept_.resize(start + end);
        if (got == 0 || end < got || (end > 0 && (into[end - 1] == lf || into[end - 1] == ctrl_z))) break;
        if (chunk < 256 * 1024) chunk *= 4;
    }
    return true;
}

void TextFile::give_back() {
    if (mode_ != Mode::writing || !emptied_ || given_back_) return;
    given_back_ = true;
    given_back_for_ = pending_ != 0 ? pending_ : windows_error::gen_failure;
    buffer_pos_ = 0;
    // The failure that made it needed is the one reported; a restore that
    // fails too leaves what it could.
    files_->restore(handle_, kept_.data(), kept_.size());
}

void TextFile::write(std::string_view text) {
    if (pending_ != 0) return;
    if (mode_ != Mode::writing) {
        pending_ = mode_ == Mode::closed ? runtime_io_error::file_not_open : runtime_io_error::not_open_for_output;
        return;
    }
    while (!text.empty()) {
        std::size_t room = buffer_size - buffer_pos_;
        std::size_t n = text.size() < room ? text.size() : room;
        text.copy(buffer_.data() + buffer_pos_, n);
        buffer_pos_ += n;
        text.remove_prefix(n);
        if (buffer_pos_ == buffer_size && !flush()) return;
    }
}

void TextFile::write_line_end() { write(std::string_view("\r\n", 2)); }

bool TextFile::flush() {
    if (given_back_) {
        // The old line is back: nothing more of the new one goes after it.
        pending_ = given_back_for_;
        buffer_pos_ = 0;
        return false;
    }
    if (!emptied(buffer_pos_)) return false;
    if (buffer_pos_ == 0) return true;
    pending_ = files_->write(handle_, buffer_.data(), buffer_pos_);
    buffer_pos_ = 0;
    if (pending_ == 0) return true;
    give_back();
    return false;
}

int TextFile::peek_byte() {
    if (buffer_pos_ == buffer_end_) {
        std::size_t got = 0;
        buffer_pos_ = buffer_end_ = 0;
        pending_ = files_->read(handle_, buffer_.data(), buffer_size, &got);
        if (pending_ != 0 || got == 0) return -1;
        buffer_end_ = got;
    }
    return static_cast<unsigned char>(buffer_[buffer_pos_]);
}

std::string TextFile::read_line() {
    std::string line;
    line_ended_ = false;
    if (pending_ != 0) return line;
    if (mode_ != Mode::reading) {
        pending_ = mode_ == Mode::closed ? runtime_io_error::file_not_open : runtime_io_error::not_open_for_input;
        return line;
    }
    std::size_t length = 0;  // the line's bytes in the file so far, a dropped CR included
    for (;;) {
        if (peek_byte() < 0) return line;  // the end of the file, or a failure
        // Take the run of plain bytes at once, up to the next byte that matters.
        const char* begin = buffer_.data() + buffer_pos_;
        const char* end = buffer_.data() + buffer_end_;
        const char* stop = end;
        for (char special : {lf, cr, ctrl_z})
            if (const void* found = std::memchr(begin, special, static_cast<std::size_t>(stop - begin)))
                stop = static_cast<const char*>(found);
        std::size_t run = static_cast<std::size_t>(stop - begin);
        length += run;
        if (length > max_line_length) return line_too_long();
        line.append(begin, stop);
        buffer_pos_ += run;
        if (stop == end) continue;
        if (*stop == ctrl_z) {
            line_ended_ = true;
            return line;  // the end of the file stays where it is
        }
        ++buffer_pos_;
        if (*stop == lf) {
            line_ended_ = true;
            return line;
        }
        if (peek_byte() == lf) {  // CR LF
            ++buffer_pos_;
            line_ended_ = true;
            return line;
        }
        if (pending_ != 0) return line;
        // a lone CR is not part of the text, but it is of the line
        if (++length > max_line_length) return line_too_long();
    }
}

std::string TextFile::line_too_long() {
    pending_ = windows_error::not_enough_memory;  // what a line longer than we take gives
    return {};
}

std::optional<std::uint64_t> TextFile::size() {
    std::uint64_t n = 0;
    std::int64_t written = 0;
    if (pending_ != 0 || mode_ == Mode::closed || !files_->size(handle_, &n, &written)) return std::nullopt;
    return n;
}

void TextFile::close() {
    if (pending_ != 0) return;
    if (mode_ == Mode::closed) {
        pending_ = runtime_io_error::file_not_open;
        return;
    }
    bool flushed = mode_ != Mode::writing || flush();
    if (flushed && mode_ == Mode::writing) {
        pending_ = files_->sync(handle_);
        if (pending_ != 0) {
            give_back();
            flushed = false;
        }
    }
    int closed = files_->close(handle_);
    mode_ = Mode::closed;
    if (flushed) pending_ = closed;
}

void TextFile::release() {
    if (mode_ == Mode::closed) return;
    give_back();  // a rewriting given up halfway leaves the old line, not part of the new one
    files_->close(handle_);  // on a failure path: the failure already pending is the one to report
    mode_ = Mode::closed;
}

void TextFile::check() {
    if (pending_ == 0) return;
    int code = pending_;
    pending_ = 0;
    throw EInOutError(code);
}

}  // namespace rtl
