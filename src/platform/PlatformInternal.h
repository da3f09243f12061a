// Shared state of the platform files (not for code above the layer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes one line to standard error, whole (lines from several threads never mix).
void WritePlatformLogLine(std::string_view line);
// Window and pump back end (the chosen one, BackEnds.h): opened by InitPlatform, closed by
// ShutdownPlatform.
bool OpenWindowBackEnd();
void CloseWindowBackEnd();
// Main thread: turns the waiting host events into queued messages (nothing is dispatched).
// Returns whether the main window has the keyboard focus.
bool PumpHostEventsNow();
// Marks the calling thread as the main thread.
void SetMainThreadToCurrent();
// Records a key or button as held or released (the pump and scripted input).
void RecordKeyHeld(uint32_t vk, bool held);
void ReleaseAllHeldKeys();
// Resets the headless message box answers (tests set ZARN_MSGBOX and call InitPlatform again).
void ResetMessageBoxAnswers();

// Message box buttons of a style (MB_OK ... MB_RETRYCANCEL), the one Enter chooses, and the
// answer of a box nobody answers: the default button, except that a Retry/Cancel box takes
// Cancel (a Retry would only bring the same box back).
struct BoxButtons {
    int ids[2];
    int count;
};
BoxButtons ButtonsOf(uint32_t style);
int DefaultBoxAnswer(uint32_t style);
int UnattendedBoxAnswer(uint32_t style);
// "msgbox: <caption> | <text> -> <answer>" on standard error.
void LogMessageBox(std::string_view captionCp932, std::string_view textCp932, int answer);

// Termination signals (SIGINT, SIGTERM, SIGHUP): the handler only writes a byte into a pipe;
// a watcher thread blocked on the pipe marks the request and wakes the pump.
void InstallTerminationSignals();

// Main thread: called once on every turn of the pump (PeekWindowMessage, and each pass of
// WaitWindowMessage), after the host events and the waiting requests were handled. The SDL
// presenters serve their frame from it. nullptr = none.
using PumpTurnHook = void (*)();
void SetPumpTurnHook(PumpTurnHook hook);
