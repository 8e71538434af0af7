#include "rtl/os_calls_posix.h"

#include "rtl/os_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace rtl {

// Each entry wraps the system's call, so that it has exactly the table's
// type (open() and fcntl() take their last argument as "..."), and counts
// its answer.
const PosixCalls& system_posix_calls() {
    static const PosixCalls calls{
#define FILECHAT_SYSTEM_CALL(name, result, parameters, arguments) \
    [] parameters -> result {                                     \
        result answer = ::name arguments;                         \
        os_call_answered();                                       \
        return answer;                                            \
    },
        FILECHAT_POSIX_CALLS(FILECHAT_SYSTEM_CALL)
#undef FILECHAT_SYSTEM_CALL
        [] { return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); },
    };
    return calls;
}

PosixCalls& posix_calls() {
    // A copy, so changing an entry leaves the system's table intact, and assigning that table back
    // restores every call.
    static PosixCalls calls = system_posix_calls();
    return calls;
}

}  // namespace rtl
