// The mount table (/proc/self/mountinfo), read by the fault layer's own
// program and by the tests that start it: one copy for both.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// Whether a mount sits at that absolute, canonical path (/proc/self/mountinfo).
inline bool is_mount_point(const std::string& point) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point;
        fields >> id >> parent >> device >> root >> mount_point;
        std::string decoded;  // the table writes space, tab, newline and backslash as \ooo
        for (std::size_t i = 0; i < mount_point.size(); ++i) {
            if (mount_point[i] == '\\' && i + 3 < mount_point.size()) {
                decoded.push_back(static_cast<char>(std::stoi(mount_point.substr(i + 1, 3), nullptr, 8)));
                i += 3;
            } else {
                decoded.push_back(mount_point[i]);
            }
        }
        if (decoded == point) return true;
    }
    return false;
}

}  // namespace test_support
