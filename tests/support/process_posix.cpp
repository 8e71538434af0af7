/*
 * Starts a child process from string lists, derives an environment for it from this process's own,
 * and searches the PATH for a program. Failures come back as 0 or false, without a reason.
 */
#include "support/process.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace test_support {

pid_t start_process(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                    const posix_spawn_file_actions_t* actions) {
    if (command.empty()) return 0;
    std::vector<char*> argv, envp;
    // The arrays point into the caller's strings, which stay alive until the spawn returns.
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return 0;
    return pid;
}

std::vector<std::string> environment_without(const std::vector<std::string>& names,
                                             const std::vector<std::string>& added) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool dropped = false;
        // The "=" spares longer names: "LC_ALL" drops "LC_ALL=C" but not "LC_ALL_X=C".
        for (const auto& name : names) dropped = dropped || entry.rfind(name + "=", 0) == 0;
        if (!dropped) env.push_back(entry);
    }
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

bool have_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs = path;
    // With "/bin:" the second round starts at 5, the size, so the empty last entry is tried too,
    // as the working directory.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace test_support
