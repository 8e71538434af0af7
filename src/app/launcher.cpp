/*
 * Turns the command line into one chat folder and runs the program on it. Arguments are read left
 * to right, and help, version or a usage error returns at once. Otherwise the folder named or
 * picked in the dialog is checked first; with neither, the working directory is taken unchecked.
 */
#include "app/launcher.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "rtl/os_folder.h"
#include "ui/folder_dialog.h"

namespace {

const char* const usage =
    "Usage: filechat [FOLDER]\n"
    "       filechat --choose-folder\n"
    "A window that passes one-line messages to a second copy of filechat\n"
    "through the file \"bufer\" in the folder it chats in: the working\n"
    "directory, or FOLDER.\n"
    "\n"
    "  --choose-folder  ask for the folder in the desktop's folder dialog first\n"
    "  --help           print this text and exit\n"
    "  --version        print the version and exit\n"
    "\n"
    "See filechat(1).\n";

int usage_error(const std::string& what) {
    std::fprintf(stderr, "filechat: %s\nTry 'filechat --help'.\n", what.c_str());
    return 2;
}

// Whether the folder is one to chat in; if not, says why.
bool usable(const std::string& folder) {
    auto unusable = rtl::OsFolder::unusable(folder);
    if (!unusable) return true;
    std::fprintf(stderr, "filechat: cannot enter the folder '%s': %s\n", folder.c_str(), unusable->c_str());
    return false;
}

}  // namespace

int launch(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool choose = false, options_end = false;
    std::optional<std::string> folder;
    for (const std::string& arg : args) {
        // The order of arguments counts: "--help --bad" prints the text and returns 0, while
        // "--bad --help" stops at the unknown option with 2.
        if (!options_end && arg == "--help") {
            std::fputs(usage, stdout);
            // The flush brings out a failed write of the buffered text, which then gives 1.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (!options_end && arg == "--version") {
            std::puts("filechat " FILECHAT_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (!options_end && arg == "--choose-folder") {
            choose = true;
        } else if (!options_end && arg == "--") {
            // Each later argument is a folder name, so "-- -x" chats in "-x".
            options_end = true;
        } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" fails the length test above and is taken as a folder.
            return usage_error("unknown option '" + arg + "'");
        } else if (folder) {
            return usage_error("one folder at most");
        } else {
            folder = arg;
        }
    }
    if (choose && folder) return usage_error("--choose-folder takes no folder");

    if (choose) {
        // The dialog's window system is gone before the program starts its own.
        std::optional<std::string> chosen = ui::choose_folder("filechat", "filechat: the folder to chat in");
        if (!chosen) return 0;
        folder = chosen;
    }
    if (folder && !usable(*folder)) return 1;
    // The form keeps a reference to this chat, so it has to outlive program_main.
    exchange::Chat chat(folder.value_or("."));
    return program_main(ui::native_window_system(), chat);
}
