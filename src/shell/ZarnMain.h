// The life of the process: start-up, the message pump and the shut-down.
#pragma once

// zarn [GAME_FOLDER] [Debug/N]: the game folder is the argument or the current folder.
// Returns the process exit status.
int RunZarnMain(int argc, char** argv);
