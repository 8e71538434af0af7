#include "exchange/chat.h"

#include <algorithm>
#include <cstring>

#include "rtl/error_codes.h"
#include "rtl/sysutils.h"
#include "rtl/text_file.h"

namespace exchange {

namespace {

using namespace rtl::windows_error;

constexpr char cr = 13;
constexpr char lf = 10;
constexpr char ctrl_z = 26;

// The most a reader reads of the file: a line at the limit and its CR LF.
// Whatever the first line, it ends within these bytes or is too long.
constexpr std::size_t read_limit = rtl::TextFile::max_line_length + 2;

std::chrono::milliseconds steady_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// The failures that a folder gone away may explain: the path's folder
// missing (a removed folder takes no new file: access denied), the server's
// handle stale, the share's connection gone.
bool folder_may_be_gone(int code) {
    return code == file_not_found || code == path_not_found || code == access_denied || code == netname_deleted ||
           code == file_invalid || code == bad_netpath;
}

}  // namespace

FirstLine first_line(std::string_view bytes) {
    FirstLine line;
    std::size_t length = 0;  // the line's bytes so far, a dropped CR included
    std::size_t i = 0;
    while (i < bytes.size()) {
        // The run of plain bytes up to the next byte that matters, at once.
        std::size_t stop = bytes.size();
        for (char special : {lf, cr, ctrl_z})
            if (const void* found = std::memchr(bytes.data() + i, special, stop - i))
                stop = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        length += stop - i;
        if (length > rtl::TextFile::max_line_length) return {{}, false, true};
        line.text.append(bytes.data() + i, stop - i);
        i = stop;
        if (i == bytes.size()) break;
        char c = bytes[i++];
        if (c == lf || c == ctrl_z || (c == cr && i < bytes.size() && bytes[i] == lf)) {
            line.ended = true;
            return line;
        }
        // A lone CR, or one that ends the bytes: not text, but part of the line.
        if (++length > rtl::TextFile::max_line_length) return {{}, false, true};
    }
    return line;
}

Chat::Chat(const std::string& folder, Clock clock, rtl::OsFiles* files)
    : folder_(folder), clock_(clock ? std::move(clock) : Clock(steady_now)), files_(files) {}

// Runs a file operation in the folder. A failure that the folder gone may
// explain has the folder looked for at its path: found anew (a share back
// after it dropped, a folder made again), the operation runs once more there;
// gone with nothing in its place, the failure is a missing path, as for a
// folder that was never there.
template <typename Operation>
auto Chat::in_folder(const Operation& operation) -> decltype(operation()) {
    try {
        return operation();
    } catch (const rtl::EInOutError& error) {
        if (!folder_may_be_gone(error.ErrorCode)) throw;
        rtl::OsFolder::Renewed renewed = folder_.renew();
        if (renewed == rtl::OsFolder::Renewed::gone) throw rtl::EInOutError(path_not_found);
        if (renewed != rtl::OsFolder::Renewed::another) throw;
        ++renewals_;
    }
    return operation();
}

// The whole file as one read, up to read_limit bytes, the hold let go right
// after it and before anything else: a writer waits on a reader for no more
// than the read, on a share one round trip (a small file's bytes come in one
// request). The size looked at afterwards tells whether the file held other
// bytes than the read got (a writer of another machine at work, whose hold
// this reader cannot see, or a client that cut the read short); a look that
// only needs the bytes (the send's reading back, which judges them alone)
// asks for no size, which on a share is a round trip of its own.
Chat::Look Chat::look(bool sized) {
    rtl::OsFiles& os = files();
    std::string name = file_path();
    rtl::OsHandle handle = 0;
    if (int code = os.open_read(name.c_str(), &handle); code != 0) throw rtl::EInOutError(code);
    // Let go of on every way out, a failure that is no I/O error included.
    struct Held {
        rtl::OsFiles& os;
        rtl::OsHandle handle;
        bool open = true;
        int close() {
            open = false;
            return os.close(handle);
        }
        ~Held() {
            if (open) os.close(handle);
        }
    } held{os, handle};
    Look look;
    // A first request as large as any line a person types; only a file that
    // fills it is read on, to the limit.
    constexpr std::size_t first_request = std::size_t{64} << 10;
    std::size_t total = 0;
    int code = 0;
    for (std::size_t want = first_request; total < read_limit;) {
        look.bytes.resize(std::min(read_limit, total + want));
        std::size_t asked = look.bytes.size() - total, got = 0;
        code = os.read(handle, look.bytes.data() + total, asked, &got);
        total += got;
        // A read that gives less than it was asked for met the file's end.
        if (code != 0 || got < asked) break;
        want = read_limit;
    }
    look.bytes.resize(total);
    if (code == 0) {
        os.let_go(handle);  // a hold that does not go now goes at the close
        std::uint64_t after = 0;
        look.changed = sized && total < read_limit && os.size(handle, &after, &look.written) && after != total;
    }
    int closed = held.close();
    if (code == 0) code = closed;
    if (code != 0) throw rtl::EInOutError(code);
    return look;
}

Received Chat::receive() {
    Look seen;
    try {
        seen = in_folder([&] { return look(); });
    } catch (const rtl::EInOutError& error) {
        // Between two looks at bytes in the writing: the writer may hold the
        // file, or be putting it in place anew.
        bool between_looks = unsettled_ && (error.ErrorCode == sharing_violation || error.ErrorCode == file_not_found);
        if (!between_looks) throw;
        return {};
    }
    FirstLine first = first_line(seen.bytes);
    if (first.too_long) throw rtl::EInOutError(not_enough_memory);  // what a line longer than we take gives
    if (!first.ended || seen.changed) {
        auto now = clock_();
        // The same bytes written anew in between (two writers each caught
        // between their truncation and their first block, a file of 0 bytes
        // both times) are not the same: the time of the last write tells.
        bool same = unsettled_ && !seen.changed && unsettled_->bytes == seen.bytes &&
                    unsettled_->written == seen.written;
        if (!same || now - unsettled_->since < settle_time) {
            if (!same) unsettled_ = Unsettled{std::move(seen.bytes), seen.written, now};
            return {};
        }
    }
    unsettled_.reset();

    Received got;
    got.own = is_own(first.text);
    got.news = first.text != last_read_ && !first.text.empty() && !got.own;
    if (!got.own) own_.reset();
    last_read_ = first.text;
    got.line = std::move(first.text);
    return got;
}

void Chat::write_once(const std::string& text) {
    rtl::TextFile bufer(file_path(), files());
    bufer.rewrite();
    bufer.check();
    // The old line stays until the new one is sure to fit, and comes back
    // if the writing fails after all (rtl/text_file.h).
    bufer.reserve(text.size() + 2);
    bufer.check();
    // From here on a failure puts the old line back; only where that
    // fails too can some beginning of the text stay.
    own_ = first_line(text + "\r\n").text;
    own_written_ = false;
    bufer.write(text);
    bufer.write_line_end();
    bufer.check();
    bufer.close();
    bufer.check();
    own_written_ = true;
}

void Chat::send(const std::string& text) {
    const std::string line = text + "\r\n";
    // What the file holds once the send is done, if that is not the line:
    // true when the storage lost the line, or part of it.
    auto lost = [&] {
        Look back;
        try {
            back = look(false);
        } catch (const rtl::EInOutError& error) {
            if (error.ErrorCode == sharing_violation) return false;  // a writer after us
            if (error.ErrorCode == file_not_found) return true;
            throw;
        }
        // A whole line of someone else's stays; the line cut anywhere does
        // not. A file that fills the look holds more than any line cut short.
        return back.bytes.size() < line.size() && back.bytes.size() < read_limit &&
               line.compare(0, back.bytes.size(), back.bytes) == 0;
    };
    in_folder([&] { write_once(text); });
    if (!lost()) return;
    write_once(text);
    if (lost()) throw rtl::EInOutError(unexp_net_err);
}

bool Chat::is_own(const std::string& line) const {
    return own_ && (own_written_ ? line == *own_ : own_->starts_with(line));
}

}  // namespace exchange
