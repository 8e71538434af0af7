// The executable's entry: the program, on the window system it was linked with.
#include "app/program.h"

#ifdef _WIN32
// Windows: the program chats in its working directory.
int main() {
    exchange::Chat chat(".");
    return program_main(ui::native_window_system(), chat);
}
#else
#include "app/launcher.h"

// Linux: the command line's conventions come first (app/launcher.h).
int main(int argc, char** argv) { return launch(argc, argv); }
#endif
