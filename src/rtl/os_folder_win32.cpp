#include "rtl/os_folder.h"

namespace rtl {

OsFolder::OsFolder(const std::string& path) : path_(path.empty() ? "." : path) { hold(); }

OsFolder::~OsFolder() = default;

void OsFolder::hold() {
    if (path_ == ".") {
        prefix_.clear();
    } else {
        char last = path_.back();
        prefix_ = last == '\\' || last == '/' || last == ':' ? path_ : path_ + "\\";
    }
}

// Nothing is held: every open names the folder by its path afresh.
OsFolder::Renewed OsFolder::renew() { return Renewed::same; }

}  // namespace rtl
