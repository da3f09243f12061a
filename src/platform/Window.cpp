// The main window, the message queue and pump, main-thread requests and the held-key table.
// SDL back end: a real window whose events become the window procedure's messages.
// Headless back end: the window is a record of its state; the queue works the same.
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"
#include "platform/PlatformSdl.h"

#include <SDL.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

struct Request {
    bool isFunction = false;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::function<void()> function;
    intptr_t result = 0;
    bool done = false;
    bool released = false;
};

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
    int displayWidth = 0, displayHeight = 0;  // headless display
};

std::atomic<std::thread::id> gMainThread{};
std::atomic<bool> gMainThreadSet{false};
std::atomic<bool> gHeadlessBackEnd{true};
std::atomic<bool> gSdlVideoOpen{false};
std::atomic<WindowProc> gWindowProc{nullptr};
std::atomic<bool> gQuitting{false};

// Never destroyed: a process forked by the host's message box may run the exit handlers while
// a worker still waits on them, and destroying a waited-on condition variable blocks for ever.
std::mutex& gQueueMutex = *new std::mutex;
// The main thread waits on gQueueWake for a message or a request; workers wait on
// gRequestDone until their request was served or released.
std::condition_variable& gQueueWake = *new std::condition_variable;
std::condition_variable& gRequestDone = *new std::condition_variable;
std::deque<WindowMessage> gPosted;
std::deque<std::shared_ptr<Request>> gRequests;
bool gQuitPosted = false;
int gQuitCode = 0;
bool gPaintPending = false;

std::mutex gWindowMutex;
WindowState gWindow;
SDL_Window* gSdlWindow = nullptr;  // main thread only
bool gDestroying = false;          // main thread only

std::atomic<uint8_t> gHeld[256];
std::atomic<int> gCursorX{0}, gCursorY{0};
std::atomic<bool> gTextInput{false};
std::atomic<SdlEventWatcher> gEventWatcher{nullptr};
std::atomic<PumpTurnHook> gPumpTurnHook{nullptr};

std::mutex gClipboardMutex;
std::string gClipboard;

WindowState ReadWindowState() {
    std::lock_guard<std::mutex> lock(gWindowMutex);
    return gWindow;
}

// Puts a message at the end of the queue. Key and button messages also update the held
// table; a mouse move replaces a mouse move still waiting at the end.
void QueueMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: RecordKeyHeld(static_cast<uint32_t>(wParam), true); break;
    case WM_KEYUP: case WM_SYSKEYUP: RecordKeyHeld(static_cast<uint32_t>(wParam), false); break;
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: RecordKeyHeld(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: RecordKeyHeld(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: RecordKeyHeld(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: RecordKeyHeld(VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: RecordKeyHeld(VK_MBUTTON, true); break;
    case WM_MBUTTONUP: RecordKeyHeld(VK_MBUTTON, false); break;
    default: break;
    }
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
        message == WM_RBUTTONDOWN || message == WM_RBUTTONUP || message == WM_MBUTTONDOWN ||
        message == WM_MBUTTONUP) {
        gCursorX.store(GetXLParam(lParam));
        gCursorY.store(GetYLParam(lParam));
    }
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        if (message == WM_PAINT) {
            gPaintPending = true;
        } else if (message == WM_MOUSEMOVE && !gPosted.empty() && gPosted.back().message == WM_MOUSEMOVE) {
            gPosted.back().wParam = wParam;
            gPosted.back().lParam = lParam;
        } else {
            gPosted.push_back(WindowMessage{message, wParam, lParam});
        }
    }
    gQueueWake.notify_all();
}

// Hands a request to the main thread and waits for it; false when released by quitting.
bool WaitForMainThread(const std::shared_ptr<Request>& request) {
    std::unique_lock<std::mutex> lock(gQueueMutex);
    if (gQuitting.load()) return false;
    gRequests.push_back(request);
    gQueueWake.notify_all();
    // A request the main thread has already taken is waited for to its end (it may write into
    // the caller's frame); one still waiting is released when the program starts quitting.
    gRequestDone.wait(lock, [&] { return request->done || request->released; });
    return request->done;
}

// Runs fn where the back end allows it: headless at once on any thread; SDL on the main thread.
template <typename F>
void RunWindowWork(F fn) {
    if (gHeadlessBackEnd.load() || IsMainThread() || !gMainThreadSet.load()) {
        fn();
    } else {
        RunOnMainThread(fn);
    }
}

uint32_t ModifierFlags() {
    uint32_t flags = 0;
    if (IsKeyHeld(VK_SHIFT)) flags |= MK_SHIFT;
    if (IsKeyHeld(VK_CONTROL)) flags |= MK_CONTROL;
    return flags;
}

uint32_t MouseButtonFlags(uint32_t sdlButtons) {
    uint32_t flags = ModifierFlags();
    if (sdlButtons & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
    if (sdlButtons & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
    if (sdlButtons & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
    return flags;
}

void UpdateSdlWindowState() {
    if (!gSdlWindow) return;
    uint32_t flags = SDL_GetWindowFlags(gSdlWindow);
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(gSdlWindow, &w, &h);
    SDL_GetWindowPosition(gSdlWindow, &x, &y);
    std::lock_guard<std::mutex> lock(gWindowMutex);
    gWindow.visible = (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_HIDDEN) == 0;
    gWindow.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
    gWindow.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    gWindow.fullScreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
    if (!gWindow.minimized) {
        gWindow.width = w;
        gWindow.height = h;
    }
    gWindow.x = x;
    gWindow.y = y;
}

void TranslateKeyEvent(const SDL_KeyboardEvent& e) {
    uint32_t vk = TranslateSdlKeycode(e.keysym.sym);
    if (vk == 0) return;
    bool down = e.type == SDL_KEYDOWN;
    bool alt = (e.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
    bool sys = alt || vk == VK_F10;
    uint32_t lp = 1u | ((static_cast<uint32_t>(e.keysym.scancode) & 0xFF) << 16);
    if (alt) lp |= 1u << 29;
    if (down && e.repeat) lp |= 1u << 30;
    if (!down) lp |= (1u << 30) | (1u << 31);
    uint32_t message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    QueueMessage(message, vk, static_cast<intptr_t>(static_cast<int32_t>(lp)));
}

void TranslateTextEvent(const SDL_TextInputEvent& e) {
    if (!gTextInput.load()) return;
    std::string cp932 = Utf8ToCp932(e.text);
    for (char c : cp932) QueueMessage(WM_CHAR, static_cast<uint8_t>(c), 1);
}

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
        if (!st.minimized) {
            QueueMessage(WM_SIZE, st.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MakeLParam(e.data1, e.data2));
        }
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        QueueMessage(WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        QueueMessage(WM_SIZE, SIZE_MAXIMIZED, MakeLParam(st.width, st.height));
        break;
    case SDL_WINDOWEVENT_RESTORED:
        QueueMessage(WM_SIZE, SIZE_RESTORED, MakeLParam(st.width, st.height));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: {
        // The nearest thing to a click activation: a button is down as the focus arrives.
        int mx = 0, my = 0;
        uint32_t buttons = SDL_GetGlobalMouseState(&mx, &my);
        bool click = (buttons & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK)) != 0 &&
                     mx >= st.x && my >= st.y && mx < st.x + st.width && my < st.y + st.height;
        QueueMessage(WM_ACTIVATEAPP, 1, 0);
        QueueMessage(WM_ACTIVATE, click ? WA_CLICKACTIVE : WA_ACTIVE, 0);
        QueueMessage(WM_SETFOCUS, 0, 0);
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_LOST:
        ReleaseAllHeldKeys();
        QueueMessage(WM_ACTIVATE, WA_INACTIVE, 0);
        QueueMessage(WM_ACTIVATEAPP, 0, 0);
        QueueMessage(WM_KILLFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        *sawClose = true;
        QueueMessage(WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

// Main thread: turns every waiting SDL event into messages.
void PumpHostEvents() {
    if (!gSdlVideoOpen.load() || !IsMainThread()) return;
    bool sawClose = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (SdlEventWatcher watcher = gEventWatcher.load()) watcher(e);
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
            if (message == 0) break;
            uint32_t flags = MouseButtonFlags(SDL_GetMouseState(nullptr, nullptr));
            QueueMessage(message, flags, MakeLParam(e.button.x, e.button.y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            int notches = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            if (notches == 0) break;
            int delta = notches * WHEEL_DELTA;
            uint32_t flags = MouseButtonFlags(SDL_GetMouseState(nullptr, nullptr));
            uintptr_t wp = (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16) | (flags & 0xFFFF);
            QueueMessage(WM_MOUSEWHEEL, wp, MakeLParam(gCursorX.load(), gCursorY.load()));
            break;
        }
        case SDL_WINDOWEVENT:
            TranslateWindowEvent(e.window, &sawClose);
            break;
        case SDL_QUIT:
            // A termination signal (closing the window sends its own close event).
            if (!sawClose && gSdlWindow) QueueMessage(WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
    }
}

// Main thread: one turn of the pump.
void RunPumpTurn() {
    if (!IsMainThread()) return;
    PumpHostEvents();
    ServeMainThreadRequests();
    if (PumpTurnHook hook = gPumpTurnHook.load()) hook();
}

// Takes the next message in desktop order: posted messages, then the quit, then a paint.
// Returns 0 when nothing waits, 1 for a message, 2 for WM_QUIT.
int TakeMessage(WindowMessage* out) {
    std::lock_guard<std::mutex> lock(gQueueMutex);
    if (!gPosted.empty()) {
        *out = gPosted.front();
        gPosted.pop_front();
        return out->message == WM_QUIT ? 2 : 1;
    }
    if (gQuitPosted) {
        gQuitPosted = false;
        *out = WindowMessage{WM_QUIT, static_cast<uintptr_t>(gQuitCode), 0};
        return 2;
    }
    if (gPaintPending) {
        gPaintPending = false;
        *out = WindowMessage{WM_PAINT, 0, 0};
        return 1;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Held keys
// ---------------------------------------------------------------------------

void RecordKeyHeld(uint32_t vk, bool held) {
    if (vk < 256) gHeld[vk].store(held ? 1 : 0);
}

void ReleaseAllHeldKeys() {
    for (auto& h : gHeld) h.store(0);
}

bool IsKeyHeld(uint32_t vk) { return vk < 256 && gHeld[vk].load() != 0; }

// ---------------------------------------------------------------------------
// Back end
// ---------------------------------------------------------------------------

void SetMainThreadToCurrent() {
    gMainThread.store(std::this_thread::get_id());
    gMainThreadSet.store(true);
}

bool IsMainThread() { return gMainThreadSet.load() && gMainThread.load() == std::this_thread::get_id(); }

bool OpenWindowBackEnd(bool headless) {
    gHeadlessBackEnd.store(headless);
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        gPosted.clear();
        gQuitPosted = false;
        gPaintPending = false;
    }
    ReleaseAllHeldKeys();
    if (headless) return true;
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        WritePlatformLogLine(std::string("zarn: no display could be opened (") + SDL_GetError() +
                             "); set ZARN_HEADLESS=1 to run without one");
        return false;
    }
    gSdlVideoOpen.store(true);
    return true;
}

void CloseWindowBackEnd() {
    if (gSdlWindow) {
        SDL_DestroyWindow(gSdlWindow);
        gSdlWindow = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(gWindowMutex);
        gWindow = WindowState{};
    }
    if (gSdlVideoOpen.exchange(false)) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        gPosted.clear();
        gQuitPosted = false;
        gPaintPending = false;
    }
    ReleaseAllHeldKeys();
    gTextInput.store(false);
}

SDL_Window* GetMainSdlWindow() { return gSdlWindow; }

// ---------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------

void SetMainWindowProc(WindowProc proc) { gWindowProc.store(proc); }

intptr_t DefaultWindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyMainWindow();
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: MinimizeMainWindow(); break;
        case SC_MAXIMIZE: MaximizeMainWindow(); break;
        case SC_RESTORE: RestoreMainWindow(); break;
        case SC_CLOSE: SendWindowMessage(WM_CLOSE, 0, 0); break;
        default: break;
        }
        return 0;
    default:
        return 0;
    }
}

bool CreateMainWindow(std::string_view title, int width, int height) {
    if (!IsMainThread() && gMainThreadSet.load()) {
        bool ok = false;
        std::string t(title);
        RunOnMainThread([&] { ok = CreateMainWindow(t, width, height); });
        return ok;
    }
    if (MainWindowExists()) return false;
    if (width <= 0 || height <= 0) return false;
    if (!gHeadlessBackEnd.load()) {
        if (!gSdlVideoOpen.load()) return false;
        std::string utf8 = Cp932ToUtf8(title);
        gSdlWindow = SDL_CreateWindow(utf8.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                      SDL_WINDOW_HIDDEN);
        if (!gSdlWindow) {
            WritePlatformLogLine(std::string("zarn: the window could not be created: ") + SDL_GetError());
            return false;
        }
        SDL_StopTextInput();
        gTextInput.store(false);
        {
            std::lock_guard<std::mutex> lock(gWindowMutex);
            gWindow = WindowState{};
            gWindow.exists = true;
        }
        UpdateSdlWindowState();
    } else {
        std::lock_guard<std::mutex> lock(gWindowMutex);
        gWindow = WindowState{};
        gWindow.exists = true;
        gWindow.width = width;
        gWindow.height = height;
        gWindow.displayWidth = width;
        gWindow.displayHeight = height;
    }
    gDestroying = false;
    WindowProc proc = gWindowProc.load();
    if (proc && proc(WM_CREATE, 0, 0) == -1) {
        if (gSdlWindow) {
            SDL_DestroyWindow(gSdlWindow);
            gSdlWindow = nullptr;
        }
        std::lock_guard<std::mutex> lock(gWindowMutex);
        gWindow = WindowState{};
        return false;
    }
    return true;
}

void DestroyMainWindow() {
    if (!IsMainThread() && gMainThreadSet.load()) {
        RunOnMainThread([] { DestroyMainWindow(); });
        return;
    }
    if (!MainWindowExists() || gDestroying) return;
    gDestroying = true;
    WindowProc proc = gWindowProc.load();
    if (proc) proc(WM_DESTROY, 0, 0);
    if (gSdlWindow) {
        SDL_DestroyWindow(gSdlWindow);
        gSdlWindow = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(gWindowMutex);
        gWindow = WindowState{};
    }
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        gPaintPending = false;
    }
    gDestroying = false;
}

bool MainWindowExists() { return ReadWindowState().exists; }
bool IsMainWindowVisible() { return ReadWindowState().visible; }
bool IsMainWindowMinimized() { return ReadWindowState().minimized; }
bool IsMainWindowFullScreen() { return ReadWindowState().fullScreen; }

void ShowMainWindow(bool show) {
    RunWindowWork([show] {
        if (gSdlWindow) {
            if (show) SDL_ShowWindow(gSdlWindow);
            else SDL_HideWindow(gSdlWindow);
            UpdateSdlWindowState();
            return;
        }
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(gWindowMutex);
            if (!gWindow.exists) return;
            changed = gWindow.visible != show;
            gWindow.visible = show;
        }
        if (changed && show) {
            QueueMessage(WM_ACTIVATE, WA_ACTIVE, 0);
            QueueMessage(WM_PAINT, 0, 0);
        }
    });
}

void SetMainWindowTitle(std::string_view title) {
    std::string t(title);
    RunWindowWork([t] {
        if (gSdlWindow) SDL_SetWindowTitle(gSdlWindow, Cp932ToUtf8(t).c_str());
    });
}

void GetMainWindowClientSize(int* width, int* height) {
    WindowState st = ReadWindowState();
    if (width) *width = st.width;
    if (height) *height = st.height;
}

void SetMainWindowClientSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    RunWindowWork([width, height] {
        if (gSdlWindow) {
            SDL_SetWindowSize(gSdlWindow, width, height);
            UpdateSdlWindowState();
            return;
        }
        bool changed = false, maximized = false;
        {
            std::lock_guard<std::mutex> lock(gWindowMutex);
            if (!gWindow.exists) return;
            changed = gWindow.width != width || gWindow.height != height;
            gWindow.width = width;
            gWindow.height = height;
            maximized = gWindow.maximized;
        }
        if (changed) QueueMessage(WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MakeLParam(width, height));
    });
}

void SetMainWindowFullScreen(bool fullScreen) {
    RunWindowWork([fullScreen] {
        if (gSdlWindow) {
            SDL_SetWindowFullscreen(gSdlWindow, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            UpdateSdlWindowState();
            return;
        }
        std::lock_guard<std::mutex> lock(gWindowMutex);
        gWindow.fullScreen = fullScreen && gWindow.exists;
    });
}

void MinimizeMainWindow() {
    RunWindowWork([] {
        if (gSdlWindow) {
            SDL_MinimizeWindow(gSdlWindow);
            UpdateSdlWindowState();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(gWindowMutex);
            if (!gWindow.exists || gWindow.minimized) return;
            gWindow.minimized = true;
        }
        QueueMessage(WM_SIZE, SIZE_MINIMIZED, 0);
    });
}

void MaximizeMainWindow() {
    RunWindowWork([] {
        if (gSdlWindow) {
            SDL_MaximizeWindow(gSdlWindow);
            UpdateSdlWindowState();
            return;
        }
        int w = 0, h = 0;
        {
            std::lock_guard<std::mutex> lock(gWindowMutex);
            if (!gWindow.exists) return;
            gWindow.minimized = false;
            gWindow.maximized = true;
            w = gWindow.width;
            h = gWindow.height;
        }
        QueueMessage(WM_SIZE, SIZE_MAXIMIZED, MakeLParam(w, h));
    });
}

void RestoreMainWindow() {
    RunWindowWork([] {
        if (gSdlWindow) {
            SDL_RestoreWindow(gSdlWindow);
            UpdateSdlWindowState();
            return;
        }
        int w = 0, h = 0;
        {
            std::lock_guard<std::mutex> lock(gWindowMutex);
            if (!gWindow.exists || (!gWindow.minimized && !gWindow.maximized)) return;
            gWindow.minimized = false;
            gWindow.maximized = false;
            w = gWindow.width;
            h = gWindow.height;
        }
        QueueMessage(WM_SIZE, SIZE_RESTORED, MakeLParam(w, h));
    });
}

void SetMainWindowResizable(bool resizable) {
    RunWindowWork([resizable] {
        if (gSdlWindow) SDL_SetWindowResizable(gSdlWindow, resizable ? SDL_TRUE : SDL_FALSE);
        std::lock_guard<std::mutex> lock(gWindowMutex);
        gWindow.resizable = resizable;
    });
}

void SetMainWindowTopmost(bool topmost) {
    RunWindowWork([topmost] {
        if (gSdlWindow) SDL_SetWindowAlwaysOnTop(gSdlWindow, topmost ? SDL_TRUE : SDL_FALSE);
        std::lock_guard<std::mutex> lock(gWindowMutex);
        gWindow.topmost = topmost;
    });
}

void RaiseMainWindow() {
    RunWindowWork([] {
        if (gSdlWindow) SDL_RaiseWindow(gSdlWindow);
    });
}

void GetMainWindowPosition(int* x, int* y) {
    WindowState st = ReadWindowState();
    if (x) *x = st.x;
    if (y) *y = st.y;
}

void SetMainWindowPosition(int x, int y) {
    RunWindowWork([x, y] {
        if (gSdlWindow) {
            SDL_SetWindowPosition(gSdlWindow, x, y);
            UpdateSdlWindowState();
            return;
        }
        std::lock_guard<std::mutex> lock(gWindowMutex);
        gWindow.x = x;
        gWindow.y = y;
    });
}

void GetDisplayBounds(bool usable, int* x, int* y, int* width, int* height) {
    int bx = 0, by = 0, bw = 0, bh = 0;
    RunWindowWork([&] {
        if (gSdlVideoOpen.load()) {
            int index = gSdlWindow ? SDL_GetWindowDisplayIndex(gSdlWindow) : 0;
            if (index < 0) index = 0;
            SDL_Rect r{0, 0, 0, 0};
            int rc = usable ? SDL_GetDisplayUsableBounds(index, &r) : SDL_GetDisplayBounds(index, &r);
            if (rc == 0) {
                bx = r.x;
                by = r.y;
                bw = r.w;
                bh = r.h;
            }
            return;
        }
        std::lock_guard<std::mutex> lock(gWindowMutex);
        bw = gWindow.displayWidth;
        bh = gWindow.displayHeight;
    });
    if (x) *x = bx;
    if (y) *y = by;
    if (width) *width = bw;
    if (height) *height = bh;
}

void InvalidateMainWindow() {
    if (MainWindowExists()) QueueMessage(WM_PAINT, 0, 0);
}

void ShowMouseCursor(bool show) {
    RunWindowWork([show] {
        if (gSdlVideoOpen.load()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    });
}

void SetMouseCapture(bool capture) {
    RunWindowWork([capture] {
        if (gSdlWindow) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
    });
}

void GetCursorClientPos(int* x, int* y) {
    if (x) *x = gCursorX.load();
    if (y) *y = gCursorY.load();
}

void StartHostTextInput() {
    gTextInput.store(true);
    RunWindowWork([] {
        if (gSdlVideoOpen.load()) SDL_StartTextInput();
    });
}

void StopHostTextInput() {
    gTextInput.store(false);
    RunWindowWork([] {
        if (gSdlVideoOpen.load()) SDL_StopTextInput();
    });
}

bool SetClipboardText(std::string_view cp932) {
    {
        std::lock_guard<std::mutex> lock(gClipboardMutex);
        gClipboard.assign(cp932);
    }
    bool ok = true;
    RunWindowWork([&] {
        if (gSdlVideoOpen.load()) ok = SDL_SetClipboardText(Cp932ToUtf8(cp932).c_str()) == 0;
    });
    return ok;
}

std::string GetClipboardText() {
    std::string text;
    bool fromHost = false;
    RunWindowWork([&] {
        if (gSdlVideoOpen.load() && SDL_HasClipboardText()) {
            char* t = SDL_GetClipboardText();
            if (t) {
                text = Utf8ToCp932(t);
                SDL_free(t);
                fromHost = true;
            }
        }
    });
    if (fromHost) return text;
    std::lock_guard<std::mutex> lock(gClipboardMutex);
    return gClipboard;
}

bool LaunchHostProgram(const std::vector<std::string>& argvUtf8) {
    if (argvUtf8.empty() || argvUtf8[0].empty()) return false;
    if (IsHeadless()) {
        std::string line = "launch:";
        for (const std::string& a : argvUtf8) line += " " + a;
        WritePlatformLogLine(line);
        return true;
    }
    std::vector<char*> argv;
    for (const std::string& a : argvUtf8) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// ---------------------------------------------------------------------------
// Messages and requests
// ---------------------------------------------------------------------------

bool PumpHostEventsNow() {
    PumpHostEvents();
    return gSdlWindow && (SDL_GetWindowFlags(gSdlWindow) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void SetSdlEventWatcher(SdlEventWatcher watcher) { gEventWatcher.store(watcher); }
void SetPumpTurnHook(PumpTurnHook hook) { gPumpTurnHook.store(hook); }

bool PeekWindowMessage() {
    RunPumpTurn();
    std::lock_guard<std::mutex> lock(gQueueMutex);
    return !gPosted.empty() || gQuitPosted || gPaintPending;
}

bool GetWindowMessage(WindowMessage* out) {
    WindowMessage local;
    if (!out) out = &local;
    for (;;) {
        RunPumpTurn();
        int taken = TakeMessage(out);
        if (taken == 1) return true;
        if (taken == 2) return false;
        std::unique_lock<std::mutex> lock(gQueueMutex);
        gQueueWake.wait_for(lock, std::chrono::milliseconds(1), [] {
            return !gPosted.empty() || gQuitPosted || gPaintPending || (!gRequests.empty() && IsMainThread());
        });
    }
}

intptr_t DispatchWindowMessage(const WindowMessage& msg) {
    WindowProc proc = gWindowProc.load();
    if (proc) return proc(msg.message, msg.wParam, msg.lParam);
    return DefaultWindowProc(msg.message, msg.wParam, msg.lParam);
}

void PostWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) { QueueMessage(message, wParam, lParam); }

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        gQuitPosted = true;
        gQuitCode = exitCode;
    }
    gQueueWake.notify_all();
}

intptr_t SendWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (gMainThreadSet.load() && !IsMainThread()) return SendMainThreadRequest(message, wParam, lParam);
    WindowProc proc = gWindowProc.load();
    if (proc) return proc(message, wParam, lParam);
    return DefaultWindowProc(message, wParam, lParam);
}

intptr_t SendMainThreadRequest(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (IsMainThread() || !gMainThreadSet.load()) {
        if (gQuitting.load() && !IsMainThread()) return 0;
        WindowProc proc = gWindowProc.load();
        return proc ? proc(message, wParam, lParam) : 0;
    }
    auto request = std::make_shared<Request>();
    request->message = message;
    request->wParam = wParam;
    request->lParam = lParam;
    if (!WaitForMainThread(request)) return 0;
    std::lock_guard<std::mutex> lock(gQueueMutex);
    return request->result;
}

bool RunOnMainThread(const std::function<void()>& fn) {
    if (IsMainThread() || !gMainThreadSet.load()) {
        fn();
        return true;
    }
    auto request = std::make_shared<Request>();
    request->isFunction = true;
    request->function = fn;
    return WaitForMainThread(request);
}

void ServeMainThreadRequests() {
    if (!IsMainThread()) return;
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard<std::mutex> lock(gQueueMutex);
            if (gRequests.empty()) return;
            request = gRequests.front();
            gRequests.pop_front();
        }
        intptr_t result = 0;
        if (request->isFunction) {
            request->function();
        } else {
            WindowProc proc = gWindowProc.load();
            if (proc) result = proc(request->message, request->wParam, request->lParam);
        }
        {
            std::lock_guard<std::mutex> lock(gQueueMutex);
            request->result = result;
            request->done = true;
        }
        gRequestDone.notify_all();
    }
}

void SetPlatformQuitting(bool quitting) {
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        gQuitting.store(quitting);
        if (quitting) {
            for (auto& r : gRequests) r->released = true;
            gRequests.clear();
        }
    }
    gRequestDone.notify_all();
}

bool IsPlatformQuitting() { return gQuitting.load(); }
