// A place of a test's own to mount at: a folder under /tmp holding the mount
// point "mnt" and one file beside it (a disk's image, a layer's control
// socket), all taken away however the test ends (a Reaper: the mount
// unmounted lazily, then the file and the folders removed).
#pragma once

#ifndef _WIN32

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "support/reaper.h"

namespace test_support {

struct MountPlace {
    std::filesystem::path folder, mount_point, beside;
    std::unique_ptr<Reaper> reaper;
    std::string error;  // why there is no place; "" when there is

    // kind names the folder (/tmp/filechat-KIND-XXXXXX), beside_name the file.
    MountPlace(const std::string& kind, const std::string& beside_name) {
        std::string name = "/tmp/filechat-" + kind + "-XXXXXX";
        if (!::mkdtemp(name.data())) {
            error = std::string("no temporary folder: ") + std::strerror(errno);
            return;
        }
        folder = name;
        mount_point = folder / "mnt";
        beside = folder / beside_name;
        std::filesystem::create_directory(mount_point);
        reaper = std::make_unique<Reaper>("umount -l " + Reaper::quoted(mount_point) + " 2>/dev/null; rmdir " +
                                          Reaper::quoted(mount_point) + " 2>/dev/null; rm -f " +
                                          Reaper::quoted(beside) + "; rmdir " + Reaper::quoted(folder));
    }
};

}  // namespace test_support

#endif
