// The life of the process: start-up, the message pump and the shut-down.
#pragma once

// The player's version, printed by --version.
inline constexpr const char* kZarnVersion = "0.1.0";

// zarn [OPTION]... [GAME_FOLDER] [Debug/N]: the game folder is the argument or the current
// folder; --help and --version print to standard output and end with 0, an unknown option
// ends with 2. Returns the process exit status.
int RunZarnMain(int argc, char** argv);
