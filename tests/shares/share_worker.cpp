// One process of the shared-folder bench's load: a sender or a reader of the
// exchange file in the working directory (one machine's mount of the share),
// through the exchange module, for a fixed time. It prints what it met on
// one line: operations, successes, reads that gave no message a sender sent
// (torn), and the failures by code.
//
//   share_worker send|read|read-plain MILLISECONDS ID
//
// read-plain reads as a reader without the second look would: open, read
// the first line, close, whatever the file did meanwhile.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/chat.h"
#include "rtl/sysutils.h"
#include "rtl/text_file.h"

namespace {

// Each length has a letter of its own, so a read cut short or mixing two
// messages shows. None is empty: an empty read is always a torn one. The long
// ones take several of the writer's blocks.
const std::vector<std::string>& messages() {
    static const std::vector<std::string> all = {
        std::string(5, 'a'),   std::string(125, 'b'),  std::string(126, 'c'),
        std::string(300, 'd'), std::string(5000, 'e'),
    };
    return all;
}

std::string read_once() {
    rtl::TextFile bufer(exchange::file_name);
    bufer.reset();
    bufer.check();
    std::string text = bufer.read_line();
    bufer.check();
    bufer.close();
    bufer.check();
    return text;
}

bool is_message(const std::string& text) {
    for (const std::string& message : messages())
        if (text == message) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s send|read|read-plain MILLISECONDS ID\n", argv[0]);
        return 2;
    }
    const std::string role = argv[1];
    const bool sender = role == "send";
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[2]));
    std::size_t next = std::strtoul(argv[3], nullptr, 10);

    long operations = 0, succeeded = 0, torn = 0;
    std::map<int, long> failures;
    std::string torn_example;
    exchange::Chat chat(".");
    while (std::chrono::steady_clock::now() < end) {
        ++operations;
        try {
            if (sender) {
                const std::string& message = messages()[next++ % messages().size()];
                chat.send(message);
            } else {
                std::optional<std::string> line = role == "read" ? chat.receive().line : read_once();
                if (!line) {  // a line that may still be in the writing: nothing yet
                    --operations;
                    continue;
                }
                const std::string& text = *line;
                if (!is_message(text)) {
                    ++torn;
                    if (torn_example.empty())
                        torn_example = std::to_string(text.size()) + " bytes" +
                                       (text.empty() ? "" : std::string(" of ") + text[0]);
                    continue;
                }
            }
            ++succeeded;
        } catch (const rtl::EInOutError& e) {
            ++failures[e.ErrorCode];
        }
        // A person's chat makes an operation a second at most; this is a
        // hundred times that, and leaves the servers room to answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf(
        "{\"role\": \"%s\", \"operations\": %ld, \"succeeded\": %ld, \"torn\": %ld, \"torn_example\": \"%s\", "
        "\"failures\": {",
        role.c_str(), operations, succeeded, torn, torn_example.c_str());
    const char* comma = "";
    for (auto [code, count] : failures) {
        std::printf("%s\"%d\": %ld", comma, code, count);
        comma = ", ";
    }
    std::printf("}}\n");
    return 0;
}
