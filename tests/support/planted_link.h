// A chat folder that a second, unprivileged user may write to, and symbolic
// links of that user's planted in it (POSIX). Giving a link to another user
// takes root, as the tests run in CI; elsewhere they skip.
#pragma once

#ifndef _WIN32

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

// The other user: "nobody", who needs no account of its own here.
constexpr uid_t nobody = 65534;

// Whether entries can be given to another user.
inline bool can_plant() { return ::geteuid() == 0; }

#define SKIP_UNLESS_ROOT() \
    if (!test_support::can_plant()) GTEST_SKIP() << "needs root, to give a link to another user"

// Lets everyone write the working directory. Not sticky: the system's own
// protection of links covers only sticky, world-writable folders.
inline bool share_working_dir() { return ::chmod(".", 0777) == 0; }

// A symbolic link at name pointing at target, belonging to owner.
inline bool plant_link(const std::string& target, const std::string& name, uid_t owner) {
    return ::symlink(target.c_str(), name.c_str()) == 0 && ::lchown(name.c_str(), owner, owner) == 0;
}

}  // namespace test_support

#endif
