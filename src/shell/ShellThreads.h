// The worker threads that start-up starts, and their orderly end.
#pragma once

#include <cstdint>

// Starts a worker thread; false when the thread could not be created.
bool StartWorkerThread(const char* name, void (*proc)());
// Sets gQuit, stops main-thread requests from blocking, keeps serving them and joins every
// thread started with StartWorkerThread, and waits for the other counted workers to leave
// gLiveThreads. After 100 ms the window caption tells the user to wait. Bounded by
// boundMs; threads still running then are reported on standard error and left behind
// (ShellThreadsStuck()). Safe to call more than once.
void StopWorkerThreads(uint32_t boundMs = 15000);
bool ShellThreadsStuck();
// Number of started threads that are still running.
int RunningWorkerThreads();
// Forgets ended threads (tests run start-up more than once in one process).
void ResetWorkerThreads();
