// An X server of a test's own: Xvfb, started by scripts/xvfb.sh, the one
// place that says how (the scripts source it, the C++ tests run it).
#pragma once

#ifndef _WIN32

#include <sys/types.h>

#include <string>

namespace test_support {

class Xvfb {
public:
    // Starts the server and waits until it takes clients; display() is then
    // its name (":5"), or empty when it did not start.
    Xvfb();
    ~Xvfb();  // ends the server
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

}  // namespace test_support

#endif
