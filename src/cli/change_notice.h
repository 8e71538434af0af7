// Waiting for the exchange file to change, or for the user to stop the tool.
//
// Linux: inotify on the chat's folder (a write closed, a file renamed into
// place, created or deleted). Windows: a change notification for the folder. Either may say more than that the exchange file changed;
// the caller reads the file and compares. A network file system tells nothing
// of a change made on another machine, so the caller also looks each second.
#pragma once

#include <chrono>
#include <string>

namespace cli {

class ChangeNotice {
public:
    // Starts watching the folder of that name, and takes Ctrl+C, SIGTERM and
    // the end of the terminal as the request to stop.
    explicit ChangeNotice(std::string folder);
    ~ChangeNotice();
    ChangeNotice(const ChangeNotice&) = delete;
    ChangeNotice& operator=(const ChangeNotice&) = delete;

    // Watches the folder of that name anew: it is another folder now.
    void watch_again(std::string folder);

    enum class Woke { changed, timed_out, stop };
    // Waits up to limit for a change or the request to stop.
    Woke wait(std::chrono::milliseconds limit);

private:
    void start_watching();

    std::string folder_;
    void* handle_ = nullptr;  // Windows: the change notification
    int fd_ = -1;             // Linux: the inotify instance
};

}  // namespace cli
