/*
 * Hands the process arguments to RunZarnMain and returns its result.
 */
#include "shell/ZarnMain.h"

int main(int argc, char** argv) { return RunZarnMain(argc, argv); }
