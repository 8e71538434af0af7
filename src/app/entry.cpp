/*
 * Runs the program on the linked window system, ignoring any arguments.
 */
#include "app/main.h"

int main() { return program_main(ui::native_window_system()); }
