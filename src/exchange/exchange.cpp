#include "exchange/exchange.h"

#include <chrono>
#include <thread>

#include "rtl/text_file.h"

namespace exchange {

void write_message(const std::function<std::string()>& take_text, const std::function<void()>& emptied) {
    rtl::TextFile bufer(file_name);
    bufer.rewrite();
    bufer.check();
    std::string text = take_text();
    // The old line stays until the new one is sure to fit, and comes back
    // if the writing fails after all (rtl/text_file.h).
    bufer.reserve(text.size() + 2);
    bufer.check();
    if (emptied) emptied();
    bufer.write(text);
    bufer.write_line_end();
    bufer.check();
    bufer.close();
    bufer.check();
}

namespace {

// The first line, and whether its writer was still at work on it: the file's
// size changed while it was read, or the line has no line end. Every writer
// ends its line with one, so a line that the end of the file cut off was
// still being written, by a peer whose hold this reader could not see (two
// machines on a share whose client keeps each machine's holds to itself).
std::string read_once(bool* unfinished) {
    rtl::TextFile bufer(file_name);
    bufer.reset();
    bufer.check();
    auto before = bufer.size();
    std::string text = bufer.read_line();
    bufer.check();
    auto after = bufer.size();
    *unfinished = !bufer.line_ended() || before != after;
    bufer.close();
    bufer.check();
    return text;
}

// Time enough for a writer on the same share to finish a line.
constexpr auto writer_at_work = std::chrono::milliseconds(20);

}  // namespace

std::string read_message() {
    bool unfinished = false;
    std::string text = read_once(&unfinished);
    if (!unfinished) return text;
    // Once more, a moment later: what the writer left by then. A file that
    // really ends without a line end reads the same twice.
    std::this_thread::sleep_for(writer_at_work);
    return read_once(&unfinished);
}

std::string read_back(std::string_view text) {
    // Without either byte the whole text is kept. "ab\r\x1Azz" is cut at index 3 and then loses
    // its CR: "ab".
    std::string line(text.substr(0, text.find_first_of(std::string_view("\n\x1a", 2))));
    std::erase(line, '\r');
    return line;
}

}  // namespace exchange
