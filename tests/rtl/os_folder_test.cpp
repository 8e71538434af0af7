// The chat's folder held open (POSIX): what its files are named through when
// its path comes to name another folder or none, and which folders may be
// chatted in at all.
#include "rtl/os_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Renewed = rtl::OsFolder::Renewed;
using test_support::TempWorkingDir;

// The folder, of those the test made, in which a file of this name comes to
// be when it is created under the name the folder gives it; empty for none.
std::string where_created(const rtl::OsFolder& folder, const std::string& name) {
    std::ofstream(folder.name_of(name)) << "probe";
    for (const char* candidate : {"chat", "moved"})
        if (fs::exists(fs::path(candidate) / name)) return candidate;
    return "";
}

// The files are named through the folder held, wherever it went: a folder
// moved away is still the chat's; only renew() takes up what the path names
// now, another folder there, or says that the one held is gone.
TEST(OsFolder, NamesItsFilesThroughTheFolderHeldUntilItIsRenewed) {
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string before_renewal;  // where a new file goes
        Renewed renewed;
        std::string after_renewal;
    };
    const Case cases[] = {
        {"left alone", [] {}, "chat", Renewed::same, "chat"},
        {"moved away", [] { fs::rename("chat", "moved"); }, "moved", Renewed::same, "moved"},
        {"moved away, another made at its path",
         [] {
             fs::rename("chat", "moved");
             fs::create_directory("chat");
         },
         "moved", Renewed::another, "chat"},
        {"removed", [] { fs::remove_all("chat"); }, "", Renewed::gone, ""},
        {"removed and made anew",
         [] {
             fs::remove_all("chat");
             fs::create_directory("chat");
         },
         "", Renewed::another, "chat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        fs::create_directory("chat");
        rtl::OsFolder folder("chat");
        EXPECT_EQ(folder.path(), (dir.path() / "chat").string()) << "the path is not made absolute";
        c.change();
        EXPECT_EQ(where_created(folder, "first"), c.before_renewal);
        EXPECT_EQ(folder.renew(), c.renewed);
        EXPECT_EQ(where_created(folder, "second"), c.after_renewal);
    }
}

// Only a folder there, whose files may be reached, may be chatted in; for
// any other the system's own words say why.
TEST(OsFolder, SaysInTheSystemsWordsWhyAFolderCannotBeChattedIn) {
    TempWorkingDir dir;
    fs::create_directory("chat");
    std::ofstream("file") << "x";
    fs::create_directory("closed");
    ::chmod("closed", 0600);
    struct Case {
        const char* path;
        int err;  // 0: it may be chatted in
    };
    const Case cases[] = {
        {"chat", 0}, {".", 0}, {"missing", ENOENT}, {"file", ENOTDIR}, {"file/chat", ENOTDIR}, {"closed", EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The search permission, as a user who is not root (for whom every
        // folder may be searched) has it.
        int matched = test_support::in_child([&] {
            if (::geteuid() == 0 && ::setuid(65534) != 0) return 2;
            std::optional<std::string> why = rtl::OsFolder::unusable(c.path);
            if (c.err == 0) return why ? 1 : 0;
            return why == std::string(std::strerror(c.err)) ? 0 : 1;
        });
        EXPECT_EQ(matched, 0);
    }
}

}  // namespace
