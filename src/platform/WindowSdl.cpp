// The SDL window back end: a real window whose events become the window procedure's messages.
#include "platform/BackEnds.h"
#include "platform/Cursor.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"
#include "platform/PlatformSdl.h"

#include <SDL.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

// Runs the program's single SDL window and turns SDL events into queued window messages. Open
// starts SDL's video and event subsystems, and CreateWindow refuses to work before it has
// succeeded. PumpEvents then drains SDL's queue on the main thread, offering each event first to
// the watcher, then to the system menu and last to Translate, which queues the matching message.
// UpdateSdlWindowState copies SDL's view of the window into the shared WindowState, both after
// calls that change the window and before a window event is translated. Close undoes it all:
// cursor, window, then the subsystems.
extern char** environ;

namespace {

// Atomic because SetSdlEventWatcher may swap it while PumpEvents reads it; null means nobody
// watches.
std::atomic<SdlEventWatcher> gEventWatcher{nullptr};
SDL_Window* gSdlWindow = nullptr;  // main thread only
// The stretched full screen: a window without frame that covers the display (main thread).
bool gCoversDisplay = false;
// Position and size from before SetFullScreen(true), put back by SetFullScreen(false).
SDL_Rect gWindowedRect{0, 0, 0, 0};

// True when SDL_VIDEODRIVER (a comma-separated list) names the driver.
bool DriverAskedFor(const char* driver) {
    // Walks the list item by item and ignores case. With "x11,dummy" and the driver "dummy", the
    // first item has length 3 against 5 and is passed over, and the second matches. Comparing
    // lengths first keeps a longer name that merely starts with the driver's from matching. Spaces
    // are not trimmed.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked == nullptr) return false;
    const size_t n = std::strlen(driver);
    for (const char* p = asked; *p;) {
        const char* e = std::strchr(p, ',');
        const size_t len = e ? static_cast<size_t>(e - p) : std::strlen(p);
        if (len == n && SDL_strncasecmp(p, driver, n) == 0) return true;
        if (!e) break;
        p = e + 1;
    }
    return false;
}

// Shift and Control come from the platform's own record of held keys, not from the SDL event.
uint32_t ModifierFlags() {
    uint32_t flags = 0;
    if (IsKeyHeld(VK_SHIFT)) flags |= MK_SHIFT;
    if (IsKeyHeld(VK_CONTROL)) flags |= MK_CONTROL;
    return flags;
}

// Takes SDL's mask of held buttons, not a button number. The bits must be mapped one by one
// because the two layouts differ: the right button is 4 in SDL's mask but MK_RBUTTON is 2, and 4
// would read as MK_SHIFT.
uint32_t MouseButtonFlags(uint32_t sdlButtons) {
    uint32_t flags = ModifierFlags();
    if (sdlButtons & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
    if (sdlButtons & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
    if (sdlButtons & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
    return flags;
}

void UpdateSdlWindowState() {
    // SDL is asked for everything before EditWindowState is entered, so the edit itself only
    // copies values.
    if (!gSdlWindow) return;
    uint32_t flags = SDL_GetWindowFlags(gSdlWindow);
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(gSdlWindow, &w, &h);
    SDL_GetWindowPosition(gSdlWindow, &x, &y);
    EditWindowState([&](WindowState& st) {
        st.visible = (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_HIDDEN) == 0;
        st.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
        st.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
        // The covering window never carries SDL's full screen flag, so gCoversDisplay has to be
        // counted as well.
        st.fullScreen = (flags & SDL_WINDOW_FULLSCREEN) != 0 || gCoversDisplay;
        // While minimized, the width and height keep their last values, so readers still find the
        // size the window had before.
        if (!st.minimized) {
            st.width = w;
            st.height = h;
        }
        st.x = x;
        st.y = y;
    });
}

// Builds the lParam of a key message: repeat count 1, the low eight bits of SDL's scancode in bits
// 16 to 23, Alt in bit 29, previously down in bit 30, release in bit 31. For scancode 4 with Alt
// held, the press gives 0x20040001 and the release 0xE0040001.
void TranslateKeyEvent(const SDL_KeyboardEvent& e) {
    uint32_t vk = TranslateSdlKey(e.keysym.scancode, e.keysym.sym);
    // Zero means the key has no virtual key code, and no message is queued for it.
    if (vk == 0) return;
    bool down = e.type == SDL_KEYDOWN;
    // When Alt itself is released, SDL's modifier state no longer contains it. The test for
    // VK_MENU keeps that release a WM_SYSKEYUP.
    bool alt = (e.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
    // F10 counts as a system key even without Alt, but then bit 29 stays clear.
    bool sys = alt || vk == VK_F10;
    uint32_t lp = 1u | ((static_cast<uint32_t>(e.keysym.scancode) & 0xFF) << 16);
    if (alt) lp |= 1u << 29;
    if (down && e.repeat) lp |= 1u << 30;
    if (!down) lp |= (1u << 30) | (1u << 31);
    uint32_t message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // Going through int32_t extends the sign on 64-bit builds, so a release, with bit 31 set,
    // arrives as a negative lParam.
    QueueMessage(message, vk, static_cast<intptr_t>(static_cast<int32_t>(lp)));
}

// Sends one WM_CHAR per CP932 byte, not per character: a double-byte character such as 0x82 0xA0
// becomes two messages, lead byte first.
void TranslateTextEvent(const SDL_TextInputEvent& e) {
    if (!IsHostTextInputOn()) return;
    std::string cp932 = Utf8ToCp932(e.text);
    // The cast to uint8_t keeps bytes from 0x80 up from turning into huge values where char is
    // signed.
    for (char c : cp932) QueueMessage(WM_CHAR, static_cast<uint8_t>(c), 1);
}

// WM_DISPLAYCHANGE with the size of the window's display.
void QueueDisplayChange() {
    // Without a window, or when SDL cannot tell which display it is on, display 0 is used. If its
    // bounds cannot be read, no message is sent.
    int index = gSdlWindow ? SDL_GetWindowDisplayIndex(gSdlWindow) : 0;
    SDL_Rect r{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &r) != 0) return;
    // The colour depth in wParam is a fixed 24, not read from the display.
    QueueMessage(WM_DISPLAYCHANGE, 24, MakeLParam(r.w, r.h));
}

// Ignores events of other SDL windows. The shared state is refreshed before any message is queued,
// so code handling the message finds a state at least as new as the event.
void TranslateWindowEvent(const SDL_WindowEvent& e, bool* sawClose) {
    if (!gSdlWindow || e.windowID != SDL_GetWindowID(gSdlWindow)) return;
    UpdateSdlWindowState();
    WindowState st = ReadWindowState();
    switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED:
        QueueMessage(WM_PAINT, 0, 0);
        break;
    case SDL_WINDOWEVENT_MOVED:
        QueueMessage(WM_MOVE, 0, MakeLParam(e.data1, e.data2));
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // A size change reported while minimized is dropped, since SDL_WINDOWEVENT_MINIMIZED sends
        // its own WM_SIZE.
        if (!st.minimized) {
            QueueMessage(WM_SIZE, st.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MakeLParam(e.data1, e.data2));
        }
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        QueueMessage(WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        // This event carries no size in data1 and data2, so the size comes from the state
        // refreshed above. The same holds for the restored event.
        QueueMessage(WM_SIZE, SIZE_MAXIMIZED, MakeLParam(st.width, st.height));
        break;
    case SDL_WINDOWEVENT_RESTORED:
        QueueMessage(WM_SIZE, SIZE_RESTORED, MakeLParam(st.width, st.height));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: {
        // The nearest thing to a click activation: a button is down as the focus arrives.
        int mx = 0, my = 0;
        // The pointer is in desktop coordinates, as are st.x and st.y. The right and bottom edges
        // are exclusive: for a window at 100,50 of 640 by 480, a press at 739,529 is inside and
        // one at 740,529 is on the frame.
        uint32_t buttons = SDL_GetGlobalMouseState(&mx, &my);
        bool click = (buttons & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK)) != 0 &&
                     mx >= st.x && my >= st.y && mx < st.x + st.width && my < st.y + st.height;
        // A press outside the client area as the focus arrives was on the frame.
        if ((buttons & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK)) != 0 && !click) {
            // With several buttons down, only one message is sent: left goes before right, and
            // right before middle. Its position stays in screen coordinates.
            const uint32_t nc = (buttons & SDL_BUTTON_LMASK) ? WM_NCLBUTTONDOWN
                                : (buttons & SDL_BUTTON_RMASK) ? WM_NCRBUTTONDOWN : WM_NCMBUTTONDOWN;
            QueueMessage(nc, 0, MakeLParam(mx, my));
        }
        QueueMessage(WM_ACTIVATEAPP, 1, 0);
        QueueMessage(WM_ACTIVATE, click ? WA_CLICKACTIVE : WA_ACTIVE, 0);
        QueueMessage(WM_SETFOCUS, 0, 0);
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Keys let go while another window has the focus send no event here, so they are released
        // now or they would seem held for ever. This comes before the deactivation messages are
        // queued.
        ReleaseAllHeldKeys();
        QueueMessage(WM_ACTIVATE, WA_INACTIVE, 0);
        QueueMessage(WM_ACTIVATEAPP, 0, 0);
        QueueMessage(WM_KILLFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        QueueDisplayChange();
        break;
    // The flag tells Translate that this pump has already queued a WM_CLOSE, so an SDL_QUIT
    // following in the same pump does not queue a second.
    case SDL_WINDOWEVENT_CLOSE:
        *sawClose = true;
        QueueMessage(WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

class SdlWindowBackEnd final : public WindowBackEnd {
public:
    const char* Name() const override { return "sdl"; }
    bool AnyThreadMayWork() const override { return false; }

    // Sets the hints before SDL starts, then opens video and events. On failure open_ stays false,
    // which keeps CreateWindow and the other guarded calls from reaching SDL.
    bool Open() override {
        // Stops SDL from adding its own SDL_QUIT when the last window is asked to close; the close
        // event is enough.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // The click that gives the window the focus also arrives as a normal button event.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // A full screen window in a display mode of its own stays up when it loses the focus.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        // Termination signals are the platform layer's own (a forced quit, Harness.cpp).
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            WritePlatformLogLine(std::string("zarn: no display could be opened (") + SDL_GetError() +
                                 "); set ZARN_HEADLESS=1 to run without one");
            return false;
        }
        // Without a display SDL falls back to drivers that show nothing: a window nobody sees
        // would run for ever. They serve only when asked for by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        for (const char* invisible : {"offscreen", "dummy"}) {
            // Goes on to the next name unless SDL is really running this driver and
            // SDL_VIDEODRIVER does not list it.
            if (driver == nullptr || SDL_strcasecmp(driver, invisible) != 0 || DriverAskedFor(invisible)) continue;
            // The subsystems are closed before the message box is shown, which works because SDL's
            // simple message box needs no initialised video.
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            const std::string text = std::string("No display could be opened (SDL chose its \"") + invisible +
                                     "\" video driver, which shows nothing). Set ZARN_HEADLESS=1 to run without "
                                     "a display, or SDL_VIDEODRIVER=" + invisible + " to use that driver.";
            WritePlatformLogLine("zarn: " + text);
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "zarn", text.c_str(), nullptr);
            return false;
        }
        wakeEvent_ = SDL_RegisterEvents(1);
        // Set last, so a thread that sees open_ as true in Wake also sees the event number
        // registered above.
        open_.store(true);
        return true;
    }

    // The cursor and the window go first because both need the video subsystem. The exchange lets
    // Close be called again, or without a successful Open, without giving up the subsystems twice.
    void Close() override {
        if (cursor_ != nullptr) {
            SDL_SetCursor(SDL_GetDefaultCursor());
            SDL_FreeCursor(cursor_);
            cursor_ = nullptr;
        }
        DestroyWindow();
        if (open_.exchange(false)) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }

    bool CreateWindow(const std::string& titleCp932, int width, int height) override {
        if (!open_.load()) return false;
        std::string utf8 = Cp932ToUtf8(titleCp932);
        // The window starts hidden and appears only with Show(true).
        gSdlWindow = SDL_CreateWindow(utf8.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                      SDL_WINDOW_HIDDEN);
        if (!gSdlWindow) {
            WritePlatformLogLine(std::string("zarn: the window could not be created: ") + SDL_GetError());
            return false;
        }
        // SDL 2 may switch text input on by itself when video starts; here it stays off until
        // StartTextInput.
        SDL_StopTextInput();
        EditWindowState([](WindowState& w) {
            // Clears whatever an earlier window left behind. This must come before
            // UpdateSdlWindowState, or it would wipe the size and position just read.
            w = WindowState{};
            w.exists = true;
        });
        UpdateSdlWindowState();
        return true;
    }

    void DestroyWindow() override {
        ReleaseSystemMenuSdl();
        // If this stayed set, SetFullScreen(true) on the next window would think it already
        // covered the display and return at once.
        gCoversDisplay = false;
        if (gSdlWindow) SDL_DestroyWindow(gSdlWindow);
        gSdlWindow = nullptr;
    }

    // The state is refreshed at once instead of at the next pump, so a caller reading it right
    // after the call sees the change. The other calls that resize, move, minimize or restore the
    // window do the same.
    void Show(bool show) override {
        if (!gSdlWindow) return;
        if (show) SDL_ShowWindow(gSdlWindow);
        else SDL_HideWindow(gSdlWindow);
        UpdateSdlWindowState();
    }
    void SetTitle(const std::string& titleCp932) override {
        if (gSdlWindow) SDL_SetWindowTitle(gSdlWindow, Cp932ToUtf8(titleCp932).c_str());
    }
    void SetClientSize(int width, int height) override {
        if (!gSdlWindow) return;
        SDL_SetWindowSize(gSdlWindow, width, height);
        UpdateSdlWindowState();
    }
    // The full screen that keeps the desktop's mode is a window without frame covering the
    // display: it needs no window manager (SDL's desktop full screen asks the window manager,
    // and without one nothing happens), and window managers take such a window for a full
    // screen of its own.
    void SetFullScreen(bool fullScreen) override {
        // A repeated request must stop here: a second "true" would save the display's own
        // rectangle as the windowed one, and leaving full screen would no longer shrink the
        // window.
        if (!gSdlWindow || fullScreen == gCoversDisplay) return;
        if (fullScreen) {
            SDL_GetWindowPosition(gSdlWindow, &gWindowedRect.x, &gWindowedRect.y);
            SDL_GetWindowSize(gSdlWindow, &gWindowedRect.w, &gWindowedRect.h);
            int index = SDL_GetWindowDisplayIndex(gSdlWindow);
            SDL_Rect r{0, 0, 0, 0};
            // Gives up before anything has been changed, so the window stays as it was.
            if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &r) != 0 || r.w <= 0 || r.h <= 0) return;
            gCoversDisplay = true;
            SDL_SetWindowBordered(gSdlWindow, SDL_FALSE);
            SDL_SetWindowPosition(gSdlWindow, r.x, r.y);
            SDL_SetWindowSize(gSdlWindow, r.w, r.h);
            SDL_RaiseWindow(gSdlWindow);
        } else {
            gCoversDisplay = false;
            SDL_SetWindowBordered(gSdlWindow, SDL_TRUE);
            SDL_SetWindowSize(gSdlWindow, gWindowedRect.w, gWindowedRect.h);
            SDL_SetWindowPosition(gSdlWindow, gWindowedRect.x, gWindowedRect.y);
        }
        UpdateSdlWindowState();
    }
    void Minimize() override {
        if (!gSdlWindow) return;
        SDL_MinimizeWindow(gSdlWindow);
        UpdateSdlWindowState();
    }
    void Maximize() override {
        if (!gSdlWindow) return;
        SDL_MaximizeWindow(gSdlWindow);
        UpdateSdlWindowState();
    }
    void Restore() override {
        if (!gSdlWindow) return;
        SDL_RestoreWindow(gSdlWindow);
        UpdateSdlWindowState();
    }
    // The base class is told even when there is no window yet.
    void SetResizable(bool resizable) override {
        if (gSdlWindow) SDL_SetWindowResizable(gSdlWindow, resizable ? SDL_TRUE : SDL_FALSE);
        WindowBackEnd::SetResizable(resizable);
    }
    void SetMinimumSize(int width, int height) override {
        if (gSdlWindow) SDL_SetWindowMinimumSize(gSdlWindow, width, height);
    }
    void SetTopmost(bool topmost) override {
        if (gSdlWindow) SDL_SetWindowAlwaysOnTop(gSdlWindow, topmost ? SDL_TRUE : SDL_FALSE);
        WindowBackEnd::SetTopmost(topmost);
    }
    void Raise() override {
        if (gSdlWindow) SDL_RaiseWindow(gSdlWindow);
    }
    void SetPosition(int x, int y) override {
        if (!gSdlWindow) return;
        SDL_SetWindowPosition(gSdlWindow, x, y);
        UpdateSdlWindowState();
    }
    // The results are zeroed first, so every failure leaves an empty rectangle. With usable set,
    // the area leaves out what the desktop reserves, such as a task bar.
    void GetDisplayBounds(bool usable, int* x, int* y, int* width, int* height) override {
        *x = *y = *width = *height = 0;
        if (!open_.load()) return;
        int index = gSdlWindow ? SDL_GetWindowDisplayIndex(gSdlWindow) : 0;
        if (index < 0) index = 0;
        SDL_Rect r{0, 0, 0, 0};
        int rc = usable ? SDL_GetDisplayUsableBounds(index, &r) : SDL_GetDisplayBounds(index, &r);
        if (rc != 0) return;
        *x = r.x;
        *y = r.y;
        *width = r.w;
        *height = r.h;
    }
    void GetDesktopSize(int* width, int* height) override {
        *width = *height = 0;
        if (!open_.load()) return;
        int index = gSdlWindow ? SDL_GetWindowDisplayIndex(gSdlWindow) : 0;
        // The desktop's mode, not the current one: during an exclusive full screen in another mode
        // this still gives the desktop's own size.
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &mode) != 0) return;
        *width = mode.w;
        *height = mode.h;
    }
    // Enters full screen only in a mode of exactly the asked size, and returns false if there is
    // none.
    bool SetExclusiveFullScreen(bool on, int width, int height) override {
        if (!gSdlWindow) return false;
        if (!on) {
            // SDL puts the desktop's mode back when the window leaves its full screen.
            SDL_SetWindowFullscreen(gSdlWindow, 0);
            UpdateSdlWindowState();
            return true;
        }
        int index = SDL_GetWindowDisplayIndex(gSdlWindow);
        SDL_DisplayMode want{}, got{};
        want.w = width;
        want.h = height;
        // SDL offers the nearest mode that is large enough, so the size is checked again: a
        // request for 800 by 600 answered with 1024 by 768 is refused.
        if (SDL_GetClosestDisplayMode(index < 0 ? 0 : index, &want, &got) == nullptr || got.w != width ||
            got.h != height)
            return false;
        // The mode is chosen before entering full screen because SDL switches to the window's
        // stored mode on entry.
        if (SDL_SetWindowDisplayMode(gSdlWindow, &got) != 0 ||
            SDL_SetWindowFullscreen(gSdlWindow, SDL_WINDOW_FULLSCREEN) != 0)
            return false;
        UpdateSdlWindowState();
        return true;
    }
    void GetFrameSize(int* left, int* top, int* right, int* bottom) override {
        *left = *top = *right = *bottom = 0;
        // SDL's argument order is top, left, bottom, right, unlike this method's. Where SDL cannot
        // tell the borders, all four are zero.
        if (gSdlWindow && SDL_GetWindowBordersSize(gSdlWindow, top, left, bottom, right) != 0)
            *left = *top = *right = *bottom = 0;
    }
    // A null image, or one SDL cannot turn into a cursor, gives the default cursor.
    void SetCursorImage(const CursorImage* image) override {
        if (!open_.load()) return;
        SDL_Cursor* made = nullptr;
        if (image != nullptr) {
            // The surface only borrows the image's pixels. SDL copies them into the cursor, so the
            // surface can be freed straight away and the image need not outlive the call.
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(image->argb.data()), image->width,
                                                                image->height, 32, image->width * 4,
                                                                SDL_PIXELFORMAT_ARGB8888);
            if (s != nullptr) {
                made = SDL_CreateColorCursor(s, image->hotX, image->hotY);
                SDL_FreeSurface(s);
            }
        }
        // The new cursor is put in use before the old one is freed. cursor_ holds only cursors
        // made here, never SDL's default one, which must not be kept for freeing.
        SDL_SetCursor(made != nullptr ? made : SDL_GetDefaultCursor());
        if (cursor_ != nullptr) SDL_FreeCursor(cursor_);
        cursor_ = made;
    }
    void ShowCursor(bool show) override {
        if (open_.load()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    }
    void SetCapture(bool capture) override {
        if (gSdlWindow) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
    }
    void WarpCursor(int x, int y) override {
        if (gSdlWindow) SDL_WarpMouseInWindow(gSdlWindow, x, y);
    }
    void StartTextInput() override {
        if (open_.load()) SDL_StartTextInput();
    }
    void StopTextInput() override {
        if (open_.load()) SDL_StopTextInput();
    }
    // Without an open SDL this reports success and does nothing, while GetClipboard reports false.
    bool SetClipboard(const std::string& cp932) override {
        return !open_.load() || SDL_SetClipboardText(Cp932ToUtf8(cp932).c_str()) == 0;
    }
    bool GetClipboard(std::string* cp932) override {
        if (!open_.load() || !SDL_HasClipboardText()) return false;
        char* t = SDL_GetClipboardText();
        if (!t) return false;
        *cp932 = Utf8ToCp932(t);
        // The text belongs to the caller and was allocated by SDL, so SDL_free has to release it.
        SDL_free(t);
        return true;
    }
    bool Launch(const std::vector<std::string>& argvUtf8) override {
        // The pointers lead into argvUtf8, which outlives the spawn call. The list must end in
        // null, and its first entry names the program, looked up along PATH.
        std::vector<char*> argv;
        for (const std::string& a : argvUtf8) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The started program gets the default action for SIGXFSZ, which the player ignores.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGXFSZ);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        // Without this flag the set of default signals is ignored, and an ignored signal stays
        // ignored in the new program.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) return false;
        // A detached thread waits for the child so that it does not linger as a zombie, starting
        // over when a signal interrupts the wait. Launch itself returns at once: true means only
        // that the program was started.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return true;
    }

    void PumpEvents() override {
        if (!open_.load() || !IsMainThread()) return;
        bool sawClose = false;
        ServeSystemMenuSdlChoice();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // Wake's event has done its work by ending the wait and is not passed on.
            if (e.type == wakeEvent_) continue;
            // The watcher runs before the system menu, so it also sees events the menu then takes.
            if (SdlEventWatcher watcher = gEventWatcher.load()) watcher(e);
            if (SystemMenuSdlTakesEvent(e)) continue;
            Translate(e, &sawClose);
        }
    }

    void WaitEvents(int timeoutMs) override {
        if (!open_.load()) {
            WindowBackEnd::WaitEvents(timeoutMs);
            return;
        }
        // Waits without taking the event; the next turn's PumpEvents takes it.
        SDL_WaitEventTimeout(nullptr, timeoutMs);
    }

    // May be called from another thread, as SDL allows pushing events from anywhere. The pushed
    // event ends a running SDL_WaitEventTimeout.
    void Wake() override {
        if (!open_.load() || wakeEvent_ == static_cast<uint32_t>(-1)) return;
        SDL_Event e;
        SDL_zero(e);
        e.type = wakeEvent_;
        SDL_PushEvent(&e);
    }

    void ShowSystemMenu(bool open) override { ShowSystemMenuSdl(open); }
    void ShowTitleBar(bool show) override { ShowTitleBarSdl(show); }
    // Counts the left and right buttons only. SDL's coordinates are relative to the window under
    // mouse focus, so they mean something here only if that is the main window.
    bool MouseButtonDownInClient() override {
        if (!gSdlWindow) return false;
        int x = 0, y = 0, w = 0, h = 0;
        const uint32_t buttons = SDL_GetMouseState(&x, &y);
        SDL_GetWindowSize(gSdlWindow, &w, &h);
        return (buttons & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK)) != 0 && SDL_GetMouseFocus() == gSdlWindow && x >= 0 &&
               y >= 0 && x < w && y < h;
    }

    bool HasInputFocus() override {
        return gSdlWindow && (SDL_GetWindowFlags(gSdlWindow) & SDL_WINDOW_INPUT_FOCUS) != 0;
    }

    std::unique_ptr<PresenterBackEnd> MakePresenter(int renderMode) override {
        // Render modes 1 and 2 want the accelerated presenter; it falls back to the software one.
        std::unique_ptr<PresenterBackEnd> p;
        // Mode 0 skips the accelerated presenter. If neither SDL presenter can be made, the base
        // class supplies one.
        if (renderMode != 0) p = MakeSdlPresenter(true, renderMode);
        if (!p) p = MakeSdlPresenter(false, renderMode);
        if (!p) p = WindowBackEnd::MakePresenter(renderMode);
        return p;
    }

private:
    void Translate(const SDL_Event& e, bool* sawClose) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            TranslateKeyEvent(e.key);
            break;
        case SDL_TEXTINPUT:
            TranslateTextEvent(e.text);
            break;
        case SDL_MOUSEMOTION:
            QueueMessage(WM_MOUSEMOVE, MouseButtonFlags(e.motion.state), MakeLParam(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            uint32_t message = 0;
            if (e.button.button == SDL_BUTTON_LEFT) message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            else if (e.button.button == SDL_BUTTON_RIGHT) message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            else if (e.button.button == SDL_BUTTON_MIDDLE) message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            // Buttons other than these three are dropped.
            if (message == 0) break;
            // The event names only the button that changed, so the whole set of held buttons is
            // asked from SDL.
            uint32_t flags = MouseButtonFlags(SDL_GetMouseState(nullptr, nullptr));
            QueueMessage(message, flags, MakeLParam(e.button.x, e.button.y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            // Positive is away from the user. A flipped direction is undone first, and a purely
            // sideways scroll ends with zero and sends nothing.
            int notches = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            if (notches == 0) break;
            int delta = notches * WHEEL_DELTA;
            uint32_t flags = MouseButtonFlags(SDL_GetMouseState(nullptr, nullptr));
            // The high word holds the signed distance, the low word the held buttons and keys. One
            // notch towards the user is -120, or 0xFF88 as 16 bits, so wp is 0xFF880000 plus the
            // flags.
            uintptr_t wp = (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16) | (flags & 0xFFFF);
            int cx = 0, cy = 0;
            GetCursorClientPos(&cx, &cy);
            QueueMessage(WM_MOUSEWHEEL, wp, MakeLParam(cx, cy));
            break;
        }
        case SDL_WINDOWEVENT:
            TranslateWindowEvent(e.window, sawClose);
            break;
        case SDL_DISPLAYEVENT:
            if (gSdlWindow) QueueDisplayChange();
            break;
        case SDL_QUIT:
            // The session asks the program to end (closing the window sends its own close
            // event; termination signals are handled apart, as a forced quit).
            if (!*sawClose && gSdlWindow) QueueMessage(WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
    }

    // Atomic because Wake may read it from another thread.
    std::atomic<bool> open_{false};
    SDL_Cursor* cursor_ = nullptr;  // the image cursor in use (main thread)
    // The value SDL_RegisterEvents returns when it has no number left, so Wake does nothing both
    // before registration and after a failed one.
    uint32_t wakeEvent_ = static_cast<uint32_t>(-1);
};

}  // namespace

WindowBackEnd& SdlWindowBackEndInstance() {
    // Built on the first call and shared by all callers.
    static SdlWindowBackEnd backEnd;
    return backEnd;
}

SDL_Window* GetMainSdlWindow() { return gSdlWindow; }

// Replaces any earlier watcher; null stops the watching.
void SetSdlEventWatcher(SdlEventWatcher watcher) { gEventWatcher.store(watcher); }
