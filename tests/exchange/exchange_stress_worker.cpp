// One process of the exchange stress test: writes or reads the exchange file
// as fast as it can, and checks everything it sees.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/chat.h"
#include "exchange_stress.h"
#include "rtl/sysutils.h"

namespace {

// True as soon as the file can be opened, even if nothing is in it yet, so a marker file counts by
// its presence alone.
bool exists(const char* name) { return std::ifstream(name).good(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s writer|reader ID OPERATIONS MILLISECONDS\n", argv[0]);
        return 2;
    }
    const std::string role = argv[1];
    const std::string id = argv[2];
    const long operations = std::atol(argv[3]);
    const auto duration = std::chrono::milliseconds(std::atol(argv[4]));
    const bool writer = role == "writer";
    const auto& messages = exchange_stress::messages();

    std::ofstream("ready-" + id) << "ready\n";
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!exists(exchange_stress::go_file)) {
        if (std::chrono::steady_clock::now() > give_up) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    long done = 0, succeeded = 0, refused = 0;
    std::vector<std::string> violations;
    auto violation = [&](std::string what) {
        if (violations.size() < 10) violations.push_back(std::move(what));
    };
    const auto end = std::chrono::steady_clock::now() + duration;
    std::size_t next = std::strtoul(id.c_str(), nullptr, 10);
    exchange::Chat chat(".");
    while (done < operations && std::chrono::steady_clock::now() < end) {
        ++done;
        try {
            if (writer) {
                const std::string& message = messages[next++ % messages.size()];
                chat.send(message);
            } else {
                std::optional<std::string> line = chat.receive().line;
                if (!line) {  // a line that may still be in the writing: nothing yet
                    ++refused;
                    continue;
                }
                const std::string& text = *line;
                if (!exchange_stress::is_message(text))
                    violation("read " + std::to_string(text.size()) + " bytes that no writer wrote: " +
                              text.substr(0, 40));
            }
            ++succeeded;
        } catch (const rtl::EInOutError& e) {
            // Only a collision refuses an operation, except that a reader may
            // find no file before the first message was written.
            if (e.ErrorCode == 32 || (!writer && e.ErrorCode == 2 && succeeded == 0))
                ++refused;
            else
                violation(role + " failed with code " + std::to_string(e.ErrorCode) + ": " + e.Message());
        }
    }

    std::ofstream result("result-" + id);
    result << done << ' ' << succeeded << ' ' << refused << '\n';
    for (const std::string& v : violations) result << v << '\n';
    return violations.empty() ? 0 : 1;
}
