// The OS file layer: the one place that touches files.
//
// A handful of primitives, each returning 0 or a Windows system error code
// (2 file not found, 5 access denied, 32 sharing violation, 112 disk full, ...;
// rtl/error_codes.h names them), on every system. Sharing: both opens let
// others read the file while it is held, and nothing else. So readers share the file, and an open for writing
// is refused while anyone holds it; a refused open fails at once with 32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtl {

using OsHandle = std::intptr_t;

class OsFiles {
public:
    virtual ~OsFiles() = default;
    // Opens an existing file for reading; never creates one.
    virtual int open_read(const char* name, OsHandle* handle) = 0;
    // Creates the file, or truncates it, once the open has been granted: a
    // refused open changes nothing, and leaves an absent file absent.
    virtual int open_write(const char* name, OsHandle* handle) = 0;
    // Opens the file for writing as open_write() does, but keeps what it holds
    // until truncate(); until then read() on the handle gives those old
    // contents, so that the writer can keep the line it replaces. A layer
    // that wraps another passes both on: without them, the old contents
    // would go at the open.
    virtual int open_write_keeping(const char* name, OsHandle* handle) = 0;
    // Once open_write_keeping() has been granted: makes sure that a file of
    // room bytes fits (the disk's space beyond what the file already takes,
    // the process's file-size limit), and only then empties the file, its
    // position at the start. A refusal leaves the file as it was, and a file
    // that the open created is removed again; the handle stays open.
    virtual int truncate(OsHandle handle, std::uint64_t room) = 0;
    // Once the writes are done and before the close: makes sure the storage
    // has taken what was written (fsync, FlushFileBuffers), so that a failure
    // to store it shows while the file is still held.
    virtual int sync(OsHandle handle) = 0;
    // After a failure past truncate(): puts back what the open found, while
    // the file is still held: empties the file, writes the size bytes kept
    // and syncs them; a file that the open created is removed instead. 0, or
    // the code of the failure, when the file may hold anything.
    virtual int restore(OsHandle handle, const void* kept, std::size_t size) = 0;
    // Reads up to size bytes; *got is 0 at the end of the file.
    virtual int read(OsHandle handle, void* buffer, std::size_t size, std::size_t* got) = 0;
    // Writes all size bytes or fails.
    virtual int write(OsHandle handle, const void* buffer, std::size_t size) = 0;
    // Releases the handle, whatever the result.
    virtual int close(OsHandle handle) = 0;
    // Once the reading of a handle from open_read() is done: lets its hold
    // go while the handle stays open for size(), so that a writer waits on a
    // reader for no more than its read. Where the hold is the open itself
    // (share modes), it goes at the close: 0, and nothing done.
    virtual int let_go(OsHandle handle) = 0;
    // The file's size now, in *size, and in *written the time its contents
    // last changed as the file system keeps it (in any unit; a second is the
    // grain on some shares): two looks that find the same bytes and the same
    // time found a file that nobody wrote in between, as far as that grain
    // tells. false when the system does not say (the call failed). Every
    // layer answers it: a layer that wraps another passes it on.
    virtual bool size(OsHandle handle, std::uint64_t* size, std::int64_t* written) = 0;
};

// The file layer of this system.
OsFiles& native_os_files();

// How many of its calls the system has answered so far, on every thread: a
// storage that is slow goes on answering, one that has stopped does not.
std::uint64_t os_calls_answered();
// Counts one answer (the native file layer, after each of its calls).
void os_call_answered();

// The file layer the text files use: the native one unless a test put another
// in its place.
OsFiles& os_files();

// Puts a file layer in place of the current one for its lifetime (tests).
class OsFilesOverride {
public:
    explicit OsFilesOverride(OsFiles& files);
    ~OsFilesOverride();
    OsFilesOverride(const OsFilesOverride&) = delete;
    OsFilesOverride& operator=(const OsFilesOverride&) = delete;

private:
    OsFiles* previous_;
};

}  // namespace rtl
