// Several real processes writing and reading the exchange file at once: every
// read gives a whole message, every refusal is a sharing violation, and the
// file ends holding one whole line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exchange_stress.h"
#include "support/poll.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "support/win32/process.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process.h"
#endif

namespace {

// The worker program, built beside this one.
std::filesystem::path worker_path() {
#ifdef _WIN32
    // The path is built from this program's own location, because the test runs in a temporary
    // working directory where a relative name would not find the worker.
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / "exchange_stress_worker.exe";
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "exchange_stress_worker";
#endif
}

// A started worker process.
class Worker {
public:
    Worker(const std::vector<std::string>& args) {
#ifdef _WIN32
        std::wstring command = L"\"" + worker_path().wstring() + L"\"";
        // The words are joined by plain spaces without quotes, so an argument that held a space
        // would reach the worker as two.
        for (const std::string& arg : args) command += L" " + std::wstring(arg.begin(), arg.end());  // ASCII words
        process_ = test_support::start_process(command).process;
#else
        std::vector<std::string> command{worker_path().string()};
        command.insert(command.end(), args.begin(), args.end());
        pid_ = test_support::start_process(command, test_support::environment_without({}));
#endif
    }

    // A test that stops early at a failed ASSERT leaves no worker running: whatever has not
    // finished is killed and waited for here.
    ~Worker() {
        if (!finished()) kill();
#ifdef _WIN32
        if (process_ != nullptr) CloseHandle(process_);
#endif
    }

    bool started() const {
#ifdef _WIN32
        return process_ != nullptr;
#else
        return pid_ > 0;
#endif
    }

    // Whether it has ended; its exit code is then in exit_code().
    bool finished() {
        // A worker that never started counts as finished, which keeps the destructor from calling
        // kill() with a pid of -1; to POSIX that means every process we may signal.
        if (!started()) return true;
        // The exit status can be collected by waitpid only once, so later calls must answer from
        // done_.
        if (done_) return true;
#ifdef _WIN32
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return false;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        exit_code_ = static_cast<int>(code);
#else
        int status = 0;
        // WNOHANG makes this a poll: waitpid gives 0 while the child still runs.
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
        done_ = true;
        return true;
    }

    int exit_code() const { return exit_code_; }

    // Needs a started worker that has not been reaped. It blocks until the process is gone and
    // leaves exit_code_ as it was.
    void kill() {
#ifdef _WIN32
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, INFINITE);
#else
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
#endif
        done_ = true;
    }

private:
#ifdef _WIN32
    HANDLE process_ = nullptr;
#else
    pid_t pid_ = -1;
#endif
    // Stays -2 until finished() collects a status; -1 stands for a child ended by a signal.
    int exit_code_ = -2;
    bool done_ = false;
};

TEST(ExchangeStress, WritersAndReadersInSeveralProcessesNeverSeeATornMessage) {
    // Declared before the workers, so that they are destroyed, and stopped if need be, before the
    // directory object is.
    test_support::TempWorkingDir dir;  // no "bufer" yet: the first writers also race to create it
    struct Role {
        const char* role;
        std::string id;
    };
    // The id also picks a writer's first message: writer 1 begins with the 125-byte one, so the
    // writers start out of step.
    const std::vector<Role> roles = {
        {"writer", "0"}, {"writer", "1"}, {"writer", "2"}, {"reader", "3"}, {"reader", "4"}, {"reader", "5"},
    };
    std::vector<std::unique_ptr<Worker>> workers;
    for (const Role& r : roles) {
        workers.push_back(std::make_unique<Worker>(std::vector<std::string>{r.role, r.id, "200000", "1500"}));
        ASSERT_TRUE(workers.back()->started()) << "could not start " << worker_path();
    }
    // Released together once all are running, so that they overlap.
    ASSERT_TRUE(test_support::eventually(
        [&] {
            for (const Role& r : roles)
                if (!std::filesystem::exists("ready-" + r.id)) return false;
            return true;
        },
        std::chrono::seconds(60)))
        << "the workers did not start";
    // The temporary stream closes at the end of the statement; the workers look only for the
    // file's existence, not its text.
    std::ofstream(exchange_stress::go_file) << "go\n";

    ASSERT_TRUE(test_support::eventually(
        [&] {
            for (auto& w : workers)
                if (!w->finished()) return false;
            return true;
        },
        std::chrono::seconds(60)))
        << "the workers did not end in time";

    long writes = 0, reads = 0, refusals = 0;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        // A missing result file leaves the three counts at 0.
        std::ifstream result("result-" + roles[i].id);
        long done = 0, succeeded = 0, refused = 0;
        result >> done >> succeeded >> refused;
        std::stringstream violations;
        // What follows the three counts is the worker's list of violations, shown if its exit code
        // is not 0.
        violations << result.rdbuf();
        EXPECT_EQ(workers[i]->exit_code(), 0) << roles[i].role << ' ' << roles[i].id << ":\n" << violations.str();
        (roles[i].role == std::string("writer") ? writes : reads) += succeeded;
        refusals += refused;
    }
    std::printf("%ld messages written, %ld read, %ld operations refused\n", writes, reads, refusals);
    // A worker whose every operation was refused still exits with 0, so the totals must show that
    // some got through.
    EXPECT_GT(writes, 0);
    EXPECT_GT(reads, 0);

    auto bytes = test_support::file_bytes("bufer");
    ASSERT_TRUE(bytes.has_value());
    // The shortest valid file is the empty message's bare CR LF. With fewer than 2 bytes the
    // subtraction below would wrap and substr would throw.
    ASSERT_GE(bytes->size(), 2u);
    EXPECT_EQ(bytes->substr(bytes->size() - 2), "\r\n");
    EXPECT_TRUE(exchange_stress::is_message(bytes->substr(0, bytes->size() - 2)))
        << "the file holds " << bytes->size() << " bytes";
}

}  // namespace
