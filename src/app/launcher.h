// The Linux program's command line: the platform's conventions (a folder to
// chat in, --help, --version), taken care of before the program proper
// starts. The program itself reads no command line: the launcher hands it
// the chat on the folder given or chosen, or on the working directory.
#pragma once

// Returns the process's exit code: the program's, or 0 after --help,
// --version and a cancelled folder dialog, 1 for a folder that cannot be
// chatted in, 2 for a usage error.
int launch(int argc, char** argv);
