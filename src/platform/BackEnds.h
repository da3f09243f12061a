// The back ends of the platform layer: one interface each for the window and its events, the
// presenter, the sound device and the message boxes. Every interface is a class whose own
// methods are the headless back end (no display, no sound device), the plain base that the
// tests run on; the SDL back end derives from it and overrides what a real window, renderer,
// device or box does. InitPlatform chooses the set once, by name (ZARN_VIDEO / ZARN_HEADLESS),
// and the public functions of Platform.h, Present.h and AudioOutput.h call the chosen ones.
//
// Only files in src/platform/ include this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PresenterBackEnd;
struct CursorImage;

// ---------------------------------------------------------------------------
// Window and events
// ---------------------------------------------------------------------------

// Headless: the window is the record of its state kept by Window.cpp (WindowState below);
// showing, sizing and minimising change the record and queue the messages a real window
// would send. The pump waits on the queue's condition variable.
class WindowBackEnd {
public:
    virtual ~WindowBackEnd() = default;
    virtual const char* Name() const { return "headless"; }
    virtual bool Open() { return true; }
    virtual void Close() {}
    // Window work may run on any thread (headless: it only edits the record); otherwise it
    // is handed to the main thread.
    virtual bool AnyThreadMayWork() const { return true; }

    // Main thread. The record is set by the caller when these succeed.
    virtual bool CreateWindow(const std::string& titleCp932, int width, int height);
    virtual void DestroyWindow() {}
    virtual void Show(bool show);
    virtual void SetTitle(const std::string& /*titleCp932*/) {}
    virtual void SetClientSize(int width, int height);
    virtual void SetFullScreen(bool fullScreen);
    virtual void Minimize();
    virtual void Maximize();
    virtual void Restore();
    virtual void SetResizable(bool resizable);
    virtual void SetMinimumSize(int /*width*/, int /*height*/) {}
    virtual void SetTopmost(bool topmost);
    virtual void Raise() {}
    virtual void SetPosition(int x, int y);
    virtual void GetDisplayBounds(bool usable, int* x, int* y, int* width, int* height);
    // The desktop's own display mode (not a mode a full screen chose).
    virtual void GetDesktopSize(int* width, int* height);
    // Full screen that changes the display mode to width x height (off: the desktop's mode
    // back). False when the display has no such mode.
    virtual bool SetExclusiveFullScreen(bool on, int width, int height);
    // The window manager's frame around the client area (headless: none).
    virtual void GetFrameSize(int* left, int* top, int* right, int* bottom) { *left = *top = *right = *bottom = 0; }
    virtual void ShowCursor(bool /*show*/) {}
    // Main thread: the window's cursor from an image (Cursor.h), or the standard arrow.
    virtual void SetCursorImage(const CursorImage* /*image*/) {}
    virtual void SetCapture(bool /*capture*/) {}
    // Moves the cursor to a client position (headless: only the recorded position moves).
    virtual void WarpCursor(int /*x*/, int /*y*/) {}
    virtual void StartTextInput() {}
    virtual void StopTextInput() {}
    // False: the host has no clipboard; the copy kept in memory serves.
    virtual bool SetClipboard(const std::string& /*cp932*/) { return true; }
    virtual bool GetClipboard(std::string* /*cp932*/) { return false; }
    // Headless: nothing is started; the call is logged.
    virtual bool Launch(const std::vector<std::string>& argvUtf8);

    // Main thread: turns the waiting host events into queued messages.
    virtual void PumpEvents() {}
    // Main thread: blocks until WakePump is called (or a host event arrives) or timeoutMs
    // passes. A wake that came after the last BeginPumpTurn ends it at once.
    virtual void WaitEvents(int timeoutMs);
    // Any thread: ends a WaitEvents (called by WakePump after it marked the wake).
    virtual void Wake() {}
    // Main thread: whether the window has the keyboard focus (after PumpEvents).
    virtual bool HasInputFocus() { return false; }
    // Main thread, after the presenter's frame was sized: the presenter for this window and
    // render mode (0 software, 1 and 2 accelerated, falling back to software). Headless: the base.
    virtual std::unique_ptr<PresenterBackEnd> MakePresenter(int renderMode);
    // Main thread: the system menu opened or closed (SystemMenu.cpp). Headless: not drawn.
    virtual void ShowSystemMenu(bool /*open*/) {}
    // Main thread: the stretched full screen's title bar shown or hidden (SystemMenu.cpp).
    virtual void ShowTitleBar(bool /*show*/) {}
    // The left or right button is down with the cursor inside the client area.
    virtual bool MouseButtonDownInClient();
};

// ---------------------------------------------------------------------------
// Presenter
// ---------------------------------------------------------------------------

// Headless: every published frame becomes the last frame of the harness (ZARN_FRAME_PNG);
// nothing is shown.
class PresenterBackEnd {
public:
    virtual ~PresenterBackEnd() = default;
    virtual uint8_t Kind() const;  // a PresenterKind
    // Main thread, after the presenter's frame was sized. False when it cannot serve.
    virtual bool Create(int /*renderMode*/) { return true; }
    virtual void Destroy() {}
    // Whether published frames are copied into the presenter's frame for Serve.
    virtual bool KeepsFrame() const { return false; }
    // Main thread: uploads and presents what was published (see ServePresenter).
    virtual void Serve(bool /*repaint*/) {}
    virtual void Reset() {}
    virtual void TextureSize(int* width, int* height) const;
    virtual bool TextureSmooth() const { return false; }
    // Test view: one pixel of what was last presented in the window, 0x00RRGGBB.
    virtual bool ReadOutputPixel(int /*x*/, int /*y*/, uint32_t* /*xrgb*/) { return false; }
};

// ---------------------------------------------------------------------------
// Sound device
// ---------------------------------------------------------------------------

// Headless: the silent sink, a thread that drains the ring at real-time pace.
class AudioDeviceBackEnd {
public:
    virtual ~AudioDeviceBackEnd() = default;
    virtual bool Silent() const { return true; }
    // Opens at the preferred rate; the rate in use is written back. False: no device.
    virtual bool Open(int* rate);
    virtual void Start();
    virtual void Close();

private:
    struct SinkThread;
    std::shared_ptr<SinkThread> sink_;
};

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

// Headless: the harness answers (ZARN_MSGBOX, else the unattended answer) and the box is logged.
class MessageBoxBackEnd {
public:
    virtual ~MessageBoxBackEnd() = default;
    virtual int Show(std::string_view captionCp932, std::string_view textCp932, uint32_t style);
};

// ---------------------------------------------------------------------------
// The chosen set
// ---------------------------------------------------------------------------

// The back ends chosen by InitPlatform; before it (and after ShutdownPlatform) the headless ones.
WindowBackEnd& GetWindowBackEnd();
MessageBoxBackEnd& GetMessageBoxBackEnd();
// Chooses the window and message box back ends by name ("sdl" or "headless"); false for an
// unknown name. answeredBoxes: the harness answers every box (ZARN_MSGBOX given).
bool ChooseBackEnds(std::string_view video, bool answeredBoxes);
// The SDL presenters (PresentSdl.cpp): made and created for the window, or nullptr when they
// cannot serve it. The SDL sound device (AudioDeviceSdl.cpp), not yet opened.
std::unique_ptr<PresenterBackEnd> MakeSdlPresenter(bool accelerated, int renderMode);
std::unique_ptr<AudioDeviceBackEnd> MakeSdlAudioDevice();
// The SDL set (WindowSdl.cpp, MessageBoxSdl.cpp).
WindowBackEnd& SdlWindowBackEndInstance();
MessageBoxBackEnd& SdlMessageBoxBackEndInstance();

// ---------------------------------------------------------------------------
// Shared with the back ends (Window.cpp)
// ---------------------------------------------------------------------------

// Cached state of the main window, readable from any thread.
struct WindowState {
    bool exists = false;
    bool visible = false;
    bool fullScreen = false;
    bool minimized = false;
    bool maximized = false;
    bool resizable = false;
    bool topmost = false;
    int width = 0, height = 0;
    int x = 0, y = 0;
    int displayWidth = 0, displayHeight = 0;  // headless display (its current mode)
    int desktopWidth = 0, desktopHeight = 0;  // headless desktop mode
    int windowedWidth = 0, windowedHeight = 0;  // headless: the client size before a full screen
};
WindowState ReadWindowState();
// Runs edit on the record under its lock (edit must not call back into the platform).
template <typename F>
void EditWindowState(F edit);
// Queues a message for the window procedure (held keys and the cursor follow key and
// button messages; a WM_PAINT merges; a mouse move replaces one waiting at the end).
void QueueMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
// Any thread: the pump's wait ends (a message, a request or a frame waits).
void WakePump();
// Set by the text input switch; the SDL back end reads it.
bool IsHostTextInputOn();
void SetCursorClientPos(int x, int y);

#include <mutex>
std::mutex& WindowStateMutex();
WindowState& WindowStateRecord();
template <typename F>
void EditWindowState(F edit) {
    std::lock_guard<std::mutex> lock(WindowStateMutex());
    edit(WindowStateRecord());
}
