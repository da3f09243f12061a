// The platform layer: the narrow set of services the runtime takes from the host system.
// Two back ends are chosen at start-up: SDL (a real window, real sound) and headless
// (no display, no sound device). Nothing above this layer includes SDL or any other
// outside library header; everything is reached through the functions declared here
// and in the other headers of src/platform/.
//
// Texts handed to this layer are CP932 (the game's code page) unless a name says Utf8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Start-up of the layer and the headless harness
// ---------------------------------------------------------------------------

struct HarnessSettings {
    bool headless = false;              // ZARN_HEADLESS=1
    std::vector<std::string> msgBoxAnswers;  // ZARN_MSGBOX, lower case: ok yes no retry cancel
    int64_t quitMs = -1;                // ZARN_QUIT_MS, -1 = not set
    std::string framePngPath;           // ZARN_FRAME_PNG
    std::string inputScriptPath;        // ZARN_INPUT
    std::string audioWavPath;           // ZARN_AUDIO_WAV
};

// Reads the ZARN_* variables and opens the chosen back end (video only; audio is opened
// by the sound code through PlatformAudio.h). Returns false when no back end could start.
bool InitPlatform();
void ShutdownPlatform();
const HarnessSettings& GetHarnessSettings();
bool IsHeadless();

// ---------------------------------------------------------------------------
// Clock: injectable so that tests can drive time
// ---------------------------------------------------------------------------

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t ReadCounter() = 0;     // performance-counter value
    virtual int64_t ReadFrequency() = 0;   // counts per second
    virtual void Sleep(uint32_t ms) = 0;   // a real clock sleeps; a fake one may advance itself
};
Clock& GetClock();
void SetClock(Clock* clock);  // nullptr restores the real steady clock
int64_t ReadPerformanceCounter();
int64_t ReadPerformanceFrequency();
void SleepMs(uint32_t ms);
uint64_t ReadWallClockSeconds();  // seconds since the epoch (random seed, save times)

// ---------------------------------------------------------------------------
// Window messages: the main window procedure receives these, as on the desktop
// ---------------------------------------------------------------------------

struct WindowMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Message numbers and key codes in the desktop platform's numbering, so that the
// tables of the main window procedure and the key tables keep their values.
enum : uint32_t {
    WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ACTIVATEAPP = 0x001C,
    WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105,
    WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A, WM_USER = 0x0400,
};
enum : uint32_t { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10 };
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
inline intptr_t MakeLParam(int lo, int hi) { return static_cast<intptr_t>((static_cast<uint32_t>(hi & 0xFFFF) << 16) | static_cast<uint32_t>(lo & 0xFFFF)); }

// The window procedure the pump dispatches to (the main window procedure of the shell).
using WindowProc = intptr_t (*)(uint32_t message, uintptr_t wParam, intptr_t lParam);
void SetMainWindowProc(WindowProc proc);

// Creates the one main window at the given client size, hidden; the window procedure
// receives WM_CREATE before this returns. Headless: the window exists without a display.
bool CreateMainWindow(std::string_view title, int width, int height);
void DestroyMainWindow();  // sends WM_DESTROY to the window procedure, then removes the window
bool MainWindowExists();
void ShowMainWindow(bool show);
void SetMainWindowTitle(std::string_view title);
void GetMainWindowClientSize(int* width, int* height);
void SetMainWindowClientSize(int width, int height);
void SetMainWindowFullScreen(bool fullScreen);
bool IsMainWindowMinimized();
void RestoreMainWindow();

// Pump. PeekWindowMessage translates waiting host events into messages and reports whether
// one waits (without removing it); GetWindowMessage removes the next one (false on WM_QUIT,
// whose wParam it stores). DispatchWindowMessage hands it to the window procedure.
bool PeekWindowMessage();
bool GetWindowMessage(WindowMessage* out);
intptr_t DispatchWindowMessage(const WindowMessage& msg);
// Any thread: queue a message for the main window.
void PostWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
void PostQuitMessage(int exitCode);
// Main thread: call the window procedure now.
intptr_t SendWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
// Any thread: ask the main thread to run the window procedure with this message and wait
// for its result. On the main thread the procedure runs at once. Once the program is
// quitting (SetPlatformQuitting) the call returns 0 at once without waiting.
intptr_t SendMainThreadRequest(uint32_t message, uintptr_t wParam, intptr_t lParam);
// Main thread: serve waiting requests (the pump does this; so does the quit wait).
void ServeMainThreadRequests();
void SetPlatformQuitting(bool quitting);

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

enum MsgBoxButtons : uint32_t { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5 };
enum MsgBoxFlags : uint32_t { MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
                              MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100 };
enum MsgBoxResult : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7 };
// caption and text in CP932; style = buttons | flags. Headless: the harness answers and the
// box is logged to standard error as "msgbox: <caption> | <text> -> <answer>".
int ShowMessageBox(std::string_view caption, std::string_view text, uint32_t style);

// ---------------------------------------------------------------------------
// Code page 932
// ---------------------------------------------------------------------------

std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
std::u16string Cp932ToUtf16(std::string_view cp932);
std::string Utf16ToCp932(std::u16string_view utf16);
// True when byte b opens a two-byte CP932 character.
inline bool IsCp932LeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// ---------------------------------------------------------------------------
// Files and paths
// ---------------------------------------------------------------------------

// A scenario or game path (CP932, backslashes) to a host path: converted to UTF-8 first,
// then backslashes become slashes. Each component is then looked up case-insensitively
// when the exact name does not exist. The result names the file found, or the converted
// path when nothing matches.
std::string ResolveHostPath(std::string_view gamePath);
bool HostFileExists(const std::string& hostPath);
bool HostDirectoryExists(const std::string& hostPath);
bool CreateHostDirectory(const std::string& hostPath);  // existing folder is no error
bool DeleteHostFile(const std::string& hostPath);
// Files of a folder whose names begin with prefix and end with suffix (both compared
// case-insensitively), sorted case-insensitively with shorter names first.
std::vector<std::string> ListHostFiles(const std::string& hostFolder, std::string_view prefix, std::string_view suffix);
bool ReadHostFile(const std::string& hostPath, std::vector<uint8_t>* out);
bool ReadHostFileRange(const std::string& hostPath, uint64_t offset, uint64_t size, std::vector<uint8_t>* out);
int64_t GetHostFileSize(const std::string& hostPath);  // -1 when missing
// Writes to a temporary file beside the target, flushes it and renames it over the target.
bool WriteHostFileAtomic(const std::string& hostPath, const void* data, size_t size);
// The user's data folder for saves of games below a read-only install (XDG data home).
std::string GetUserDataFolder();

// ---------------------------------------------------------------------------
// Profile (ini) files, with the desktop profile semantics
// ---------------------------------------------------------------------------

// Integer reading: leading white space, an optional sign, decimal digits; anything else
// ends the number; no digits gives 0; a missing key or file gives the default.
int32_t GetIniInt(std::string_view section, std::string_view key, int32_t defaultValue, const std::string& hostPath);
// A missing key gives the default; the value is cut to bufferSize - 1 bytes.
std::string GetIniString(std::string_view section, std::string_view key, std::string_view defaultValue,
                         const std::string& hostPath, size_t bufferSize = 260);
bool WriteIniString(std::string_view section, std::string_view key, std::string_view value, const std::string& hostPath);

// ---------------------------------------------------------------------------
// Instance guard (the named mutexes of the desktop)
// ---------------------------------------------------------------------------

// Holds a lock file named from a hash of the name in the user's runtime folder for as long
// as the guard lives. alreadyExisted = another live process holds it.
class InstanceGuard {
public:
    InstanceGuard() = default;
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    bool Acquire(std::string_view name, bool* alreadyExisted);
    void Release();
    bool Held() const { return fd_ >= 0; }
private:
    int fd_ = -1;
    std::string path_;
};

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

enum class ThreadPriority { Idle, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
// Best effort: Linux may refuse; never fails the caller.
void SetCurrentThreadPriority(ThreadPriority priority);
void SetCurrentThreadAffinity(uint32_t processorMask);
uint32_t GetProcessorCount();
void SetProcessHighPriority(bool high);
