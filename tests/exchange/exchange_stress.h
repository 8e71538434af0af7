// What the exchange stress test and its worker processes agree on.
#pragma once

#include <string>
#include <vector>

namespace exchange_stress {

// The messages the writers write: each size has a letter of its own, so a
// read that is cut short or mixes two messages shows.
inline const std::vector<std::string>& messages() {
    static const std::vector<std::string> all = {
        std::string(),          std::string(125, 'a'), std::string(126, 'b'),
        std::string(127, 'c'),  std::string(300, 'd'), std::string(5000, 'e'),
    };
    return all;
}

inline bool is_message(const std::string& text) {
    for (const std::string& message : messages())
        if (text == message) return true;
    return false;
}

// A worker's command line: worker writer|reader ID OPERATIONS MILLISECONDS.
// It writes "ready-ID" when it has started, waits for "go", runs until it has
// made OPERATIONS operations or MILLISECONDS have passed, and writes its
// counts to "result-ID": operations, successes, refusals, then one line per
// violation. It exits with 0 when there was none.
constexpr const char* go_file = "go";

}  // namespace exchange_stress
