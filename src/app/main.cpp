// The executable's entry: the program, on the window system it was linked with.
#include "app/program.h"

#ifdef _WIN32
int main() { return program_main(ui::native_window_system()); }
#else
#include "app/launcher.h"

// Linux: the command line's conventions come first (app/launcher.h).
int main(int argc, char** argv) { return launch(argc, argv); }
#endif
