/*
 * Writes and reads the one-line exchange file through rtl::TextFile, with a check after the steps
 * that can fail, and works out in memory what a written text will read back as.
 */
#include "exchange/exchange.h"

#include "rtl/text_file.h"

namespace exchange {

void write_message(const std::function<std::string()>& take_text) {
    rtl::TextFile bufer(file_name);
    bufer.rewrite();
    bufer.check();
    std::string text = take_text();
    // The old line stays until the new one is sure to fit.
    bufer.reserve(text.size() + 2);
    bufer.write(text);
    bufer.write_line_end();
    bufer.check();
    bufer.close();
    bufer.check();
}

std::string read_message() {
    rtl::TextFile bufer(file_name);
    bufer.reset();
    bufer.check();
    std::string text = bufer.read_line();
    bufer.check();
    bufer.close();
    bufer.check();
    return text;
}

std::string read_back(std::string_view text) {
    // Without either byte the whole text is kept. "ab\r\x1Azz" is cut at index 3 and then loses
    // its CR: "ab".
    std::string line(text.substr(0, text.find_first_of(std::string_view("\n\x1a", 2))));
    std::erase(line, '\r');
    return line;
}

}  // namespace exchange
