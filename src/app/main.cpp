// The executable's entry: the program, on the window system it was linked with.
#include "app/program.h"

int main() { return program_main(ui::native_window_system()); }
