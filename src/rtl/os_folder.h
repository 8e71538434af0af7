// The chat's folder, held open where the system allows, so that the files in
// it are named through the folder itself and not through the working
// directory or a path that may come to name another folder.
//
// Linux: the folder is held by an O_PATH descriptor, and a file in it is
// named "/proc/self/fd/N/bufer": the kernel resolves that through the
// descriptor's own directory, whatever its path names by now, and the OS file
// layer takes such a name as any other (its rules on links, locks and codes
// all hold; the directory part is what the file's failures are judged by).
// Where /proc is not mounted, the folder's absolute path stands in its place.
//
// Windows: a folder given by its path is named by that path; the working
// directory by the bare file name. The system holds a process's working
// directory open itself, so nobody on this machine removes it meanwhile;
// one on a share may still go (the server's folder removed, the share
// dropped), and renew() then makes the folder at its path the working
// directory again.
//
// A share that drops and comes back (a remount, a server restarted) leaves a
// held descriptor on the old mount, which then answers every name with a
// failure (ENOTCONN, ESTALE), and a folder removed and made anew leaves it on
// the removed one. renew() holds the folder anew from its path when the path
// now names another folder.
#pragma once

#include <optional>
#include <string>

namespace rtl {

class OsFolder {
public:
    // The folder at path ("." is the working directory); touches nothing
    // but the folder itself. A folder that cannot be held now is named by
    // its path, so that each open fails as it would there.
    explicit OsFolder(const std::string& path);
    ~OsFolder();
    OsFolder(const OsFolder&) = delete;
    OsFolder& operator=(const OsFolder&) = delete;

    // The name that the OS file layer takes for the file of this name in the folder.
    std::string name_of(const std::string& file) const { return prefix_ + file; }
    // The folder's path as given, made absolute when it was held.
    const std::string& path() const { return path_; }

#ifndef _WIN32
    // Why the folder at path cannot be chatted in, in the system's words
    // (strerror), or nothing when it can: it is there, it is a folder, and
    // the files in it may be reached. Asks the file system: for a command
    // line's folder, before anything else starts. (Windows enters the folder
    // instead, and the system says why it cannot.)
    static std::optional<std::string> unusable(const std::string& path);
#endif

    enum class Renewed { same, another, gone };
    // After a failure that a folder gone may explain: another when the path
    // now names another folder than the one held (which is held from now
    // on), gone when the held folder was removed and nothing is at the path,
    // same otherwise.
    Renewed renew();

    // Reads the folder's listing through (its names only) and lets it go;
    // a folder that cannot be listed is let be. A share client that keeps a
    // file's size as this machine last wrote it (rclone's mounts) takes the
    // size the server gives in the listing: until then every read of a
    // reply of another length fails.
    void list() const;

private:
    void hold();

    std::string path_;
    std::string prefix_;  // what goes before a file's name
    int fd_ = -1;  // Linux: the O_PATH descriptor, or -1
    bool working_directory_ = false;  // Windows: the folder is held as the working directory
};

}  // namespace rtl
