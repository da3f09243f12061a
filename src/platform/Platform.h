// The platform layer: the narrow set of services the runtime takes from the host system.
// Two back ends are chosen at start-up: SDL (a real window, real sound) and headless
// (no display, no sound device). Nothing above this layer includes SDL or any other
// outside library header; everything is reached through the functions declared here
// and in the other headers of src/platform/.
//
// Texts handed to this layer are CP932 (the game's code page) unless a name says Utf8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Start-up of the layer and the headless harness
// ---------------------------------------------------------------------------

struct HarnessSettings {
    std::string video;                  // the back end: "sdl" or "headless" (ZARN_VIDEO, ZARN_HEADLESS)
    bool headless = false;              // video is "headless" (ZARN_HEADLESS=1 or ZARN_VIDEO=headless)
    std::vector<std::string> msgBoxAnswers;  // ZARN_MSGBOX, lower case: ok yes no retry cancel
    int64_t quitMs = -1;                // ZARN_QUIT_MS, -1 = not set
    std::string framePngPath;           // ZARN_FRAME_PNG
    std::string inputScriptPath;        // ZARN_INPUT
    std::string audioWavPath;           // ZARN_AUDIO_WAV
};

// Reads the ZARN_* variables, chooses the back ends by name (ZARN_VIDEO=sdl|headless;
// ZARN_HEADLESS=1 means headless; neither: sdl) and opens the window back end (sound is
// opened by the sound code through AudioOutput.h). Returns false when no back end could
// start: an unknown ZARN_VIDEO, no display for sdl, or a display driver that shows nothing
// (SDL's offscreen and dummy drivers serve only when SDL_VIDEODRIVER names them).
bool InitPlatform();
void ShutdownPlatform();
const HarnessSettings& GetHarnessSettings();
bool IsHeadless();
// True once ZARN_QUIT_MS milliseconds of real time have passed since the quit clock started
// (never when the variable is not set). InitPlatform starts the clock and the shell starts it
// again when its pump begins, so that a slow start-up (a loaded machine, slow disk flushes)
// does not eat the game's own time. The shell polls it in its pump and then quits as after a
// confirmed forced quit.
void StartHarnessQuitClock();
bool HarnessQuitDue();
// Milliseconds until HarnessQuitDue (0 when due), -1 when ZARN_QUIT_MS is not set.
int64_t HarnessQuitDueInMs();
// The player's process: SIGINT, SIGTERM and SIGHUP become a quit request (TerminationRequested,
// and the pump is woken) instead of ending the process; a second one while the first is served
// ends it. Also ignores SIGXFSZ, so that a write past the file-size limit fails instead.
// Once per process, before InitPlatform.
void InstallTerminationSignals();
bool TerminationRequested();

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
    WM_DISPLAYCHANGE = 0x007E, WM_NCLBUTTONDOWN = 0x00A1, WM_NCRBUTTONDOWN = 0x00A4, WM_NCMBUTTONDOWN = 0x00A7,
    WM_INITMENUPOPUP = 0x0117, WM_UNINITMENUPOPUP = 0x0125,
};
enum : uint32_t { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10 };
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// WM_ACTIVATE: low word of wParam.
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
// WM_SYSCOMMAND: wParam.
enum : uint32_t { SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_KEYMENU = 0xF100, SC_RESTORE = 0xF120 };
enum : int { WHEEL_DELTA = 120 };
// Virtual-key codes (wParam of WM_KEYDOWN and WM_KEYUP; letters are 'A'-'Z', digits '0'-'9').
enum : uint32_t {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
    VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
    VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
    VK_KANA = 0x15, VK_KANJI = 0x19, VK_ESCAPE = 0x1B, VK_CONVERT = 0x1C, VK_NONCONVERT = 0x1D,
    VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
    VK_SELECT = 0x29, VK_PRINT = 0x2A, VK_EXECUTE = 0x2B, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F,
    VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_SLEEP = 0x5F,
    VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
    VK_F13, VK_F14, VK_F15, VK_F16, VK_F17, VK_F18, VK_F19, VK_F20, VK_F21, VK_F22, VK_F23, VK_F24,
    VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
    VK_OEM_102 = 0xE2,
};
inline int LoWord(uintptr_t v) { return static_cast<int>(v & 0xFFFF); }
inline int HiWord(uintptr_t v) { return static_cast<int>((v >> 16) & 0xFFFF); }
// Signed client coordinates of a mouse message's lParam.
inline int GetXLParam(intptr_t lp) { return static_cast<int16_t>(static_cast<uintptr_t>(lp) & 0xFFFF); }
inline int GetYLParam(intptr_t lp) { return static_cast<int16_t>((static_cast<uintptr_t>(lp) >> 16) & 0xFFFF); }
// Signed wheel delta of WM_MOUSEWHEEL's wParam (a multiple of WHEEL_DELTA per notch).
inline int GetWheelDeltaWParam(uintptr_t wp) { return static_cast<int16_t>((wp >> 16) & 0xFFFF); }
inline intptr_t MakeLParam(int lo, int hi) { return static_cast<intptr_t>((static_cast<uint32_t>(hi & 0xFFFF) << 16) | static_cast<uint32_t>(lo & 0xFFFF)); }

// The window procedure the pump dispatches to (the main window procedure of the shell).
using WindowProc = intptr_t (*)(uint32_t message, uintptr_t wParam, intptr_t lParam);
void SetMainWindowProc(WindowProc proc);
// What the desktop's default window procedure does for the messages the shell passes on:
// WM_CLOSE destroys the main window (DestroyMainWindow); WM_SYSCOMMAND SC_MINIMIZE,
// SC_MAXIMIZE, SC_RESTORE and SC_CLOSE minimise, maximise, restore or post WM_CLOSE.
// Anything else returns 0.
intptr_t DefaultWindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
// The thread that called InitPlatform, the only one that touches the host windows.
bool IsMainThread();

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
bool IsMainWindowMaximized();
void RestoreMainWindow();
void MinimizeMainWindow();
void MaximizeMainWindow();
bool IsMainWindowVisible();
bool IsMainWindowFullScreen();
void SetMainWindowResizable(bool resizable);
// The smallest client size the user may drag the window to.
void SetMainWindowMinimumSize(int width, int height);
void SetMainWindowTopmost(bool topmost);
void RaiseMainWindow();
// Position of the client area's top-left corner on the desktop.
void GetMainWindowPosition(int* x, int* y);
void SetMainWindowPosition(int x, int y);
// The display the window is on: its whole area or its usable area (without panels).
// Headless: one display of the window's size at (0, 0).
void GetDisplayBounds(bool usable, int* x, int* y, int* width, int* height);
// The desktop's own display mode, whatever a full screen has set.
void GetDesktopDisplaySize(int* width, int* height);
// Full screen in a display mode of width x height (the desktop's mode comes back when it ends,
// and when the window goes). False when the display offers no such mode.
bool SetMainWindowExclusiveFullScreen(bool on, int width, int height);
// The window manager's frame around the client area (0 without one, and headless).
void GetMainWindowFrameSize(int* left, int* top, int* right, int* bottom);
// Queues one WM_PAINT (repeated requests before it is taken merge into one).
void InvalidateMainWindow();
// The window functions above may be called from any thread: off the main thread they are
// handed to the main thread and waited for (and skipped once the program is quitting).

// Cursor, capture, text input and clipboard.
void ShowMouseCursor(bool show);
void SetMouseCapture(bool capture);  // keep mouse events while the cursor leaves the window
void GetCursorClientPos(int* x, int* y);  // last known cursor position in client coordinates
void WarpMouseCursor(int x, int y);       // moves the cursor to a client position
// While text input is on, typed text arrives as WM_CHAR messages, one per CP932 byte.
void StartHostTextInput();
void StopHostTextInput();
// Any thread: true while the key or mouse button (virtual-key code) is held, as the pump has
// seen it. Key and button messages given to PostWindowMessage (scripted input) count too.
// All keys are released when the window loses the focus.
bool IsKeyHeld(uint32_t vk);
bool SetClipboardText(std::string_view cp932);  // headless: kept in memory
std::string GetClipboardText();                  // CP932
// Starts a program without a shell (argv[0] looked up in PATH) and does not wait for it.
// Headless: nothing is started; the call is written to standard error as
// "launch: <argv joined by spaces>" and reported as a success.
bool LaunchHostProgram(const std::vector<std::string>& argvUtf8);

// Host events become: WM_KEYDOWN/WM_KEYUP (WM_SYSKEYDOWN/UP with Alt or for F10), wParam the
// virtual-key code, lParam bit 30 set on auto-repeat and release, bit 31 on release;
// WM_MOUSEMOVE and the button messages, wParam MK_ flags, lParam MakeLParam(x, y) in client
// coordinates (no double-click messages); WM_MOUSEWHEEL, high word of wParam the delta
// (WHEEL_DELTA per notch, negative toward the user), low word MK_ flags, lParam the cursor
// in client coordinates (not screen coordinates); WM_ACTIVATEAPP, WM_ACTIVATE (WA_CLICKACTIVE
// when a mouse button is down as the focus arrives), WM_SETFOCUS, WM_KILLFOCUS; WM_SIZE
// (SIZE_ flags, lParam the client size); WM_MOVE; WM_PAINT when exposed; WM_CLOSE for the
// window's close button and when the session asks the program to end (termination signals
// are TerminationRequested instead).
// Pump. PeekWindowMessage translates waiting host events into messages and reports whether
// one waits (without removing it); WaitWindowMessage does the same after waiting up to
// timeoutMs for something to do: host events, posted messages, main-thread requests (served),
// published frames (presented) and termination signals end the wait, so it may return false
// before the timeout; GetWindowMessage removes the next one,
// waiting for it (false on WM_QUIT, whose wParam it stores). DispatchWindowMessage hands it
// to the window procedure.
bool PeekWindowMessage();
bool WaitWindowMessage(int timeoutMs);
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
// Never make a request while holding a lock that the window procedure takes.
intptr_t SendMainThreadRequest(uint32_t message, uintptr_t wParam, intptr_t lParam);
// Any thread: run fn on the main thread and wait for it (at once on the main thread).
// Returns false without running it once the program is quitting.
bool RunOnMainThread(const std::function<void()>& fn);
// Main thread: serve waiting requests (the pump does this; so does the quit wait).
void ServeMainThreadRequests();
// true: every waiting request is released with 0 and later ones return 0 at once.
void SetPlatformQuitting(bool quitting);
bool IsPlatformQuitting();
// Any thread: blocks until SetPlatformQuitting(true) or timeoutMs; true when quitting. For
// threads that have nothing to do until the program quits.
bool WaitForPlatformQuitting(int timeoutMs);
// Main thread: blocks until a request waits or timeoutMs; true when one waits.
bool WaitMainThreadRequest(int timeoutMs);

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

// One unnamed enumeration, so that buttons | flags is a plain uint32_t.
enum : uint32_t { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
                  MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
                  MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100 };
enum MsgBoxResult : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7 };
// caption and text in CP932; style = buttons | flags. Headless: the harness answers and the
// box is logged to standard error as "msgbox: <caption> | <text> -> <answer>" (line breaks
// written as the two characters \n, carriage returns dropped). Any thread: from a worker
// thread the box is shown by the main thread; once the program is quitting a box from a
// worker thread takes its default answer without being shown.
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
// The same below a host folder (UTF-8, used as it is): only gamePath is converted and looked up.
std::string ResolveHostPath(const std::string& hostFolder, std::string_view gamePath);
bool HostFileExists(const std::string& hostPath);
bool HostDirectoryExists(const std::string& hostPath);
bool CreateHostDirectory(const std::string& hostPath);  // parents too; an existing folder is no error
bool DeleteHostFile(const std::string& hostPath);
// Names (UTF-8, without the folder) of the regular files of a folder whose names begin
// with prefix and end with suffix (both CP932, compared case-insensitively). Sorted by the
// name without its extension, compared case-insensitively, where a name that is the start of
// another comes first (cg.dat, cg2.dat, cg10a.dat ... all after cg.dat), then by extension.
std::vector<std::string> ListHostFiles(const std::string& hostFolder, std::string_view prefix, std::string_view suffix);
bool ReadHostFile(const std::string& hostPath, std::vector<uint8_t>* out);
bool ReadHostFileRange(const std::string& hostPath, uint64_t offset, uint64_t size, std::vector<uint8_t>* out);
int64_t GetHostFileSize(const std::string& hostPath);  // -1 when missing
// A regular file read front to back in pieces of the caller's choosing, each straight into
// where it goes (a save's pictures into their images). Size() is the length the file had when
// it was opened. Read gives fewer bytes than asked only at the end of the file or on an error:
// a file that another program shortens meanwhile simply ends early.
class HostFileReader {
public:
    HostFileReader() = default;
    ~HostFileReader() { Close(); }
    HostFileReader(const HostFileReader&) = delete;
    HostFileReader& operator=(const HostFileReader&) = delete;
    bool Open(const std::string& hostPath);
    uint64_t Size() const { return size_; }
    size_t Read(void* to, size_t size);
    void Close();

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};
// Creates or truncates the file and writes it, without flushing it to the disk.
bool WriteHostFile(const std::string& hostPath, const void* data, size_t size);
// Writes to a temporary file beside the target, flushes it and renames it over the target.
bool WriteHostFileAtomic(const std::string& hostPath, const void* data, size_t size);
// The same written piece by piece, for files too large to gather in memory first: Open makes
// the temporary file beside the target (a fresh name, created exclusively, never through a
// link), Write appends to it, Commit flushes it to the disk and renames it over the target.
// A failed Write makes every later call fail; a failed Commit, or a writer dropped without
// one, removes the temporary file, so the target stays as it was.
class HostAtomicWriter {
public:
    HostAtomicWriter() = default;
    ~HostAtomicWriter() { Abandon(); }
    HostAtomicWriter(const HostAtomicWriter&) = delete;
    HostAtomicWriter& operator=(const HostAtomicWriter&) = delete;
    bool Open(const std::string& hostPath);
    bool Write(const void* data, size_t size);
    bool Commit();
    // Removes the temporary file (nothing when none is open).
    void Abandon();
    bool Ok() const { return fd_ >= 0 && ok_; }
    const std::string& TempPath() const { return temp_; }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string target_, folder_, temp_;
};
// The user's data folder for saves of games below a read-only install (XDG data home).
std::string GetUserDataFolder();

// Files the player writes or deletes, without following a link in the last component.
// (Reads above open without blocking and take regular files only; the writes above open with
// O_NOFOLLOW, or rename a temporary file of the same folder over the target.)
// Opens a regular file for appending, created when missing; truncate empties it first. Null
// for a link, FIFO, device or folder of that name.
std::FILE* OpenHostFileForAppending(const std::string& hostPath, bool truncate);
// Copies a regular file over another through WriteHostFileAtomic.
bool CopyHostFile(const std::string& fromPath, const std::string& toPath);
// True when the path itself names a regular file (a link is not followed).
bool HostRegularFileExistsNoFollow(const std::string& hostPath);
// Deletes the file only when it is a regular file itself: a link, folder or device stays.
bool DeleteHostRegularFile(const std::string& hostPath);
// Whether files can be made in the folder: creates a fresh, randomly named file exclusively
// (O_CREAT | O_EXCL, never through a link) and removes it again.
bool ProbeHostFolderWritable(const std::string& hostFolder);
// The path with every link, "." and ".." resolved; empty when it does not exist.
std::string RealHostPath(const std::string& hostPath);
// True when the path, links resolved, is the root folder or lies below it (root resolved too).
bool IsHostPathWithin(const std::string& hostPath, const std::string& hostRoot);

// ---------------------------------------------------------------------------
// Profile (ini) files, with the desktop profile semantics
// ---------------------------------------------------------------------------

// Sections and keys compare case-insensitively (ASCII letters; the second byte of a
// two-byte character is never folded); white space around keys and values is dropped; a
// value in matching quotes loses them; lines starting with ';' are comments. Values are
// CP932 bytes, passed through unchanged.
// Integer reading: leading white space, an optional sign, decimal digits ("0x" hex, "0o"
// octal, "0b" binary as on the desktop); anything else ends the number; no digits gives 0;
// a missing key or file, or an empty value, gives the default. Values beyond 32 bits wrap
// (the digits are accumulated modulo 2^32).
int32_t GetIniInt(std::string_view section, std::string_view key, int32_t defaultValue, const std::string& hostPath);
// A missing key gives the default; the value is cut to bufferSize - 1 bytes.
std::string GetIniString(std::string_view section, std::string_view key, std::string_view defaultValue,
                         const std::string& hostPath, size_t bufferSize = 260);
// Creates the file, section or key as needed, replaces an existing key's value and keeps
// every other line as it was; the file is replaced atomically.
bool WriteIniString(std::string_view section, std::string_view key, std::string_view value, const std::string& hostPath);
// The file read once, for many look-ups under the same rules (GetIniInt and GetIniString
// read the file anew on every call). Later changes to the file are not seen.
class IniFile {
public:
    explicit IniFile(const std::string& hostPath);  // a missing file holds no keys
    int32_t GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                          size_t bufferSize = 260) const;

private:
    std::vector<std::string> lines_;
};

// ---------------------------------------------------------------------------
// Instance guard (the named mutexes of the desktop)
// ---------------------------------------------------------------------------

// Holds a lock file named from a hash of the name in the user's runtime folder for as long
// as the guard lives. Acquire returns false only when the lock file cannot be used at all;
// alreadyExisted = another live process holds it (this guard then holds nothing). The lock
// goes away with the process that holds it, however it ends.
// The runtime folder is $XDG_RUNTIME_DIR, or zarn-<uid> below $TMPDIR (or /tmp) made with mode
// 0700. A folder that is not this user's own or that others can write, and a lock file that
// is a link or not a regular file of this user, are refused: Acquire then returns false,
// writes why on standard error and keeps the reason in Problem().
class InstanceGuard {
public:
    InstanceGuard() = default;
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    bool Acquire(std::string_view name, bool* alreadyExisted);
    void Release();
    bool Held() const { return fd_ >= 0; }
    const std::string& Problem() const { return problem_; }
private:
    int fd_ = -1;
    std::string path_;
    std::string problem_;  // why the last Acquire could not use the lock folder or file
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
