// Shared state of the platform files (not for code above the layer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes one line to standard error, whole (lines from several threads never mix).
void WritePlatformLogLine(std::string_view line);
// Window and pump back end: opened by InitPlatform, closed by ShutdownPlatform.
bool OpenWindowBackEnd(bool headless);
void CloseWindowBackEnd();
// Main thread, SDL back end: turns the waiting host events into queued messages (nothing is
// dispatched). Returns whether the main window has the keyboard focus.
bool PumpHostEventsNow();
// Marks the calling thread as the main thread.
void SetMainThreadToCurrent();
// Records a key or button as held or released (the pump and scripted input).
void RecordKeyHeld(uint32_t vk, bool held);
void ReleaseAllHeldKeys();
// Resets the headless message box answers (tests set ZARN_MSGBOX and call InitPlatform again).
void ResetMessageBoxAnswers();
