// The main window's public functions, the message queue and pump, main-thread requests and
// the held-key table. What a window does on the host is the chosen back end's
// (BackEnds.h: WindowHeadless.cpp, WindowSdl.cpp); the queue works the same for both.
#include "platform/BackEnds.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"
#include "platform/Present.h"
#include "platform/SystemMenu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// Main thread: serves the waiting requests; returns how many.
size_t ServeRequests();

namespace {

// One piece of work for the main thread: a function to run, or a message for the window procedure,
// chosen by isFunction. The queue and the waiting worker share it through shared_ptr, so it
// outlives whichever lets go first. Once it is queued, result, done and released are touched under
// gQueueMutex.
struct Request {
    bool isFunction = false;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::function<void()> function;
    intptr_t result = 0;
    // The two ways a wait ends: done once the work has run, released when quitting drops the
    // request unrun.
    bool done = false;
    bool released = false;
};

std::atomic<std::thread::id> gMainThread{};
std::atomic<bool> gMainThreadSet{false};
std::atomic<WindowProc> gWindowProc{nullptr};
std::atomic<bool> gQuitting{false};

// Never destroyed: a process forked by the host's message box may run the exit handlers while
// a worker still waits on them, and destroying a waited-on condition variable blocks for ever.
std::mutex& gQueueMutex = *new std::mutex;
// The main thread waits on gQueueWake for a message, a request or a wake; workers wait on
// gRequestDone until their request was served or released.
std::condition_variable& gQueueWake = *new std::condition_variable;
std::condition_variable& gRequestDone = *new std::condition_variable;
// Threads with nothing to do until the program quits wait on this (WaitForPlatformQuitting).
std::condition_variable& gQuittingSet = *new std::condition_variable;
// The queues and the four plain variables after them are guarded by gQueueMutex.
std::deque<WindowMessage> gPosted;
std::deque<std::shared_ptr<Request>> gRequests;
// The quit and the paint are flags, not queue entries, so repeated ones merge: ten invalidations
// before the next take give one WM_PAINT.
bool gQuitPosted = false;
int gQuitCode = 0;
bool gPaintPending = false;
bool gWakePending = false;  // a wake since the pump's turn began

std::mutex& gWindowMutex = *new std::mutex;
WindowState gWindow;
// Set while DestroyMainWindow runs, so a window procedure that calls it again from WM_DESTROY
// returns at once instead of recursing.
bool gDestroying = false;  // main thread only

// Indexed by virtual-key code, mouse buttons included. Atomic, so a thread can ask for a key
// without taking the queue lock.
std::atomic<uint8_t> gHeld[256];
std::atomic<int> gCursorX{0}, gCursorY{0};
std::atomic<bool> gTextInput{false};
std::atomic<PumpTurnHook> gPumpTurnHook{nullptr};

std::mutex gClipboardMutex;
// The last text given to SetClipboardText, handed back when the back end has no clipboard text to
// give.
std::string gClipboard;

// Hands a request to the main thread and waits for it; false when released by quitting.
bool WaitForMainThread(const std::shared_ptr<Request>& request) {
    {
        std::unique_lock<std::mutex> lock(gQueueMutex);
        // Checked under the same lock that SetPlatformQuitting holds while it releases the queue.
        // A request is therefore either refused here or already queued for that release; tested
        // before locking, it could slip in afterwards and leave its worker waiting.
        if (gQuitting.load()) return false;
        gRequests.push_back(request);
    }
    // The lock must be free here, because WakePump takes the same non-recursive mutex. If the main
    // thread finishes the request before the wait below begins, the wait's condition already holds
    // and it returns at once.
    WakePump();
    std::unique_lock<std::mutex> lock(gQueueMutex);
    // A request the main thread has already taken is waited for to its end (it may write into
    // the caller's frame); one still waiting is released when the program starts quitting.
    gRequestDone.wait(lock, [&] { return request->done || request->released; });
    return request->done;
}

// Runs fn where the back end allows it: headless at once on any thread; SDL on the main thread.
template <typename F>
void RunWindowWork(F fn) {
    // With no main thread named yet, nobody would serve a request, so the work runs in place.
    if (GetWindowBackEnd().AnyThreadMayWork() || IsMainThread() || !gMainThreadSet.load()) {
        fn();
    } else {
        // This blocks until fn has run, which is why callers may capture their locals by
        // reference. When quitting drops the request fn does not run, and the caller's locals keep
        // their starting values.
        RunOnMainThread(fn);
    }
}

// Main thread: the start of one turn of the pump. Wakes from here on end the next wait.
void BeginPumpTurn() {
    std::lock_guard<std::mutex> lock(gQueueMutex);
    // Must come before the turn looks for work. A wake that arrives after this point leaves the
    // flag set, so the later wait returns immediately instead of sleeping through it.
    gWakePending = false;
}

// Main thread: one turn of the pump. Returns the number of requests served.
size_t RunPumpTurn() {
    if (!IsMainThread()) return 0;
    // Host events go first, so messages they queue are in place before requests are served and the
    // hook runs. The queue lock is not held across these calls, since they may queue messages
    // themselves.
    GetWindowBackEnd().PumpEvents();
    const size_t served = ServeRequests();
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // changes the hook in between.
    if (PumpTurnHook hook = gPumpTurnHook.load()) hook();
    return served;
}

// The caller must hold gQueueMutex.
bool MessageWaitingLocked() { return !gPosted.empty() || gQuitPosted || gPaintPending; }

// Takes the next message in desktop order: posted messages, then the quit, then a paint.
// Returns 0 when nothing waits, 1 for a message, 2 for WM_QUIT.
int TakeMessage(WindowMessage* out) {
    std::lock_guard<std::mutex> lock(gQueueMutex);
    if (!gPosted.empty()) {
        *out = gPosted.front();
        gPosted.pop_front();
        // A WM_QUIT posted as an ordinary message keeps its place in line, while one from
        // PostQuitMessage waits until gPosted is empty. PostQuitMessage(3) followed by a posted
        // key-up yields the key-up first, then WM_QUIT with wParam 3.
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

// Waiting requests are left alone, since worker threads are still blocked on them.
void ClearQueue() {
    std::lock_guard<std::mutex> lock(gQueueMutex);
    gPosted.clear();
    gQuitPosted = false;
    gPaintPending = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the back ends
// ---------------------------------------------------------------------------

std::mutex& WindowStateMutex() { return gWindowMutex; }
// Hands out the live record without locking; hold WindowStateMutex while using it, or take a copy
// with ReadWindowState.
WindowState& WindowStateRecord() { return gWindow; }

WindowState ReadWindowState() {
    std::lock_guard<std::mutex> lock(gWindowMutex);
    return gWindow;
}

// Puts a message at the end of the queue. Key and button messages also update the held
// table; a mouse move replaces a mouse move still waiting at the end.
void QueueMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The held table changes when a message is queued, not when it is dispatched, so IsKeyHeld can
    // be ahead of messages still waiting. A double click counts as a press because it stands in
    // for the second button-down.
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
        // The client position is packed in lParam and is recorded at once, like the held keys.
        SetCursorClientPos(GetXLParam(lParam), GetYLParam(lParam));
    }
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        if (message == WM_PAINT) {
            gPaintPending = true;
        } else if (message == WM_MOUSEMOVE && !gPosted.empty() && gPosted.back().message == WM_MOUSEMOVE) {
            // Only the newest entry is merged, so moves keep their order around clicks. Two moves
            // in a row become one with the last position, but move, button-down, move stays three
            // messages.
            gPosted.back().wParam = wParam;
            gPosted.back().lParam = lParam;
        } else {
            gPosted.push_back(WindowMessage{message, wParam, lParam});
        }
    }
    // Called after the block above has released gQueueMutex, which WakePump locks again.
    WakePump();
}

void WakePump() {
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        // Three messages posted in one turn give three notifies but a single call to the back
        // end's Wake. BeginPumpTurn clears the flag and so re-arms the host wake.
        first = !gWakePending;
        gWakePending = true;
    }
    // Waiters on this condition wait for different things, a wake in WaitEvents and a request in
    // WaitMainThreadRequest, so all are notified and each checks its own.
    gQueueWake.notify_all();
    // One host wake per turn is enough: the pump drains everything when it wakes.
    if (first) GetWindowBackEnd().Wake();
}

// Returns on a wake or when the time is up, and at once if a wake came since the turn began. The
// flag stays set here; the next BeginPumpTurn clears it.
void WindowBackEnd::WaitEvents(int timeoutMs) {
    std::unique_lock<std::mutex> lock(gQueueMutex);
    gQueueWake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return gWakePending; });
}

bool IsHostTextInputOn() { return gTextInput.load(); }

void SetCursorClientPos(int x, int y) {
    gCursorX.store(x);
    gCursorY.store(y);
}

// ---------------------------------------------------------------------------
// Held keys
// ---------------------------------------------------------------------------

void RecordKeyHeld(uint32_t vk, bool held) {
    // Codes of 256 and above have no slot and are ignored.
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
    // Set after the id, so a thread that sees the flag also sees the id that goes with it.
    gMainThreadSet.store(true);
}

// False on every thread until a main thread has been named, so callers that would hand work over
// also test gMainThreadSet.
bool IsMainThread() { return gMainThreadSet.load() && gMainThread.load() == std::this_thread::get_id(); }

bool OpenWindowBackEnd() {
    // Nothing left from an earlier session may reach the new one, so the queue and keys are
    // emptied before the back end can add to them.
    ClearQueue();
    ReleaseAllHeldKeys();
    return GetWindowBackEnd().Open();
}

void CloseWindowBackEnd() {
    GetWindowBackEnd().Close();
    // Reset after Close, so the back end can still read the record while it shuts down.
    EditWindowState([](WindowState& w) { w = WindowState{}; });
    ClearQueue();
    ReleaseAllHeldKeys();
    gTextInput.store(false);
}

// ---------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------

void SetMainWindowProc(WindowProc proc) { gWindowProc.store(proc); }

// Stands in when no window procedure is set, for both dispatched and sent messages.
intptr_t DefaultWindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    (void)lParam;
    switch (message) {
    case WM_CLOSE:
        DestroyMainWindow();
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system and must be masked off
        // before comparing: 0xF063 & 0xFFF0 gives 0xF060, which is SC_CLOSE.
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: MinimizeMainWindow(); break;
        case SC_MAXIMIZE: MaximizeMainWindow(); break;
        case SC_RESTORE: RestoreMainWindow(); break;
        // Sent as a message rather than destroying the window here, so a window procedure can
        // handle WM_CLOSE its own way.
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
        // Runs this same function again on the main thread. If quitting drops the request, ok
        // stays false and the creation counts as failed.
        RunOnMainThread([&] { ok = CreateMainWindow(t, width, height); });
        return ok;
    }
    // There is one main window at a time; a second creation fails and leaves the first untouched.
    if (MainWindowExists()) return false;
    if (width <= 0 || height <= 0) return false;
    gTextInput.store(false);
    if (!GetWindowBackEnd().CreateWindow(std::string(title), width, height)) return false;
    gDestroying = false;
    WindowProc proc = gWindowProc.load();
    // As on the desktop, answering -1 to WM_CREATE refuses the window. It is already made by then,
    // so it is taken down and the record reset; no WM_DESTROY is sent.
    if (proc && proc(WM_CREATE, 0, 0) == -1) {
        GetWindowBackEnd().DestroyWindow();
        EditWindowState([](WindowState& w) { w = WindowState{}; });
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
    // Sent while the window still exists, so the procedure can still use it during its own
    // clean-up.
    if (proc) proc(WM_DESTROY, 0, 0);
    // The renderer and its texture go with the window: the presenter lets them go first.
    DestroyPresenter();
    GetWindowBackEnd().DestroyWindow();
    EditWindowState([](WindowState& w) { w = WindowState{}; });
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        // A paint left pending would be delivered for a window that is gone. Posted messages stay
        // in the queue.
        gPaintPending = false;
    }
    gDestroying = false;
}

// These queries read a copy of the record under its lock, so they answer on the calling thread
// without a trip to the main thread.
bool MainWindowExists() { return ReadWindowState().exists; }
bool IsMainWindowVisible() { return ReadWindowState().visible; }
bool IsMainWindowMinimized() { return ReadWindowState().minimized; }
bool IsMainWindowMaximized() { return ReadWindowState().maximized; }
bool IsMainWindowFullScreen() { return ReadWindowState().fullScreen; }

void ShowMainWindow(bool show) {
    RunWindowWork([show] { GetWindowBackEnd().Show(show); });
}

void SetMainWindowTitle(std::string_view title) {
    std::string t(title);
    RunWindowWork([t] { GetWindowBackEnd().SetTitle(t); });
}

void GetMainWindowClientSize(int* width, int* height) {
    WindowState st = ReadWindowState();
    if (width) *width = st.width;
    if (height) *height = st.height;
}

void SetMainWindowClientSize(int width, int height) {
    // Sizes of zero or less are dropped here, before any back end sees them.
    if (width <= 0 || height <= 0) return;
    RunWindowWork([width, height] { GetWindowBackEnd().SetClientSize(width, height); });
}

void SetMainWindowFullScreen(bool fullScreen) {
    RunWindowWork([fullScreen] { GetWindowBackEnd().SetFullScreen(fullScreen); });
}

void MinimizeMainWindow() {
    RunWindowWork([] { GetWindowBackEnd().Minimize(); });
}

void MaximizeMainWindow() {
    RunWindowWork([] { GetWindowBackEnd().Maximize(); });
}

void RestoreMainWindow() {
    RunWindowWork([] { GetWindowBackEnd().Restore(); });
}

void SetMainWindowResizable(bool resizable) {
    RunWindowWork([resizable] { GetWindowBackEnd().SetResizable(resizable); });
}

void SetMainWindowMinimumSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    RunWindowWork([width, height] { GetWindowBackEnd().SetMinimumSize(width, height); });
}

void SetMainWindowTopmost(bool topmost) {
    RunWindowWork([topmost] { GetWindowBackEnd().SetTopmost(topmost); });
}

void RaiseMainWindow() {
    RunWindowWork([] { GetWindowBackEnd().Raise(); });
}

void GetMainWindowPosition(int* x, int* y) {
    WindowState st = ReadWindowState();
    if (x) *x = st.x;
    if (y) *y = st.y;
}

void SetMainWindowPosition(int x, int y) {
    RunWindowWork([x, y] { GetWindowBackEnd().SetPosition(x, y); });
}

void GetDisplayBounds(bool usable, int* x, int* y, int* width, int* height) {
    // The back end writes into locals, so it gets valid pointers even when the caller passes null
    // for values it does not want. If quitting drops the request, the caller receives zeros.
    int bx = 0, by = 0, bw = 0, bh = 0;
    RunWindowWork([&] { GetWindowBackEnd().GetDisplayBounds(usable, &bx, &by, &bw, &bh); });
    if (x) *x = bx;
    if (y) *y = by;
    if (width) *width = bw;
    if (height) *height = bh;
}

void GetDesktopDisplaySize(int* width, int* height) {
    int w = 0, h = 0;
    RunWindowWork([&] { GetWindowBackEnd().GetDesktopSize(&w, &h); });
    if (width) *width = w;
    if (height) *height = h;
}

bool SetMainWindowExclusiveFullScreen(bool on, int width, int height) {
    // Also the answer when quitting drops the request.
    bool ok = false;
    RunWindowWork([&] { ok = GetWindowBackEnd().SetExclusiveFullScreen(on, width, height); });
    return ok;
}

void GetMainWindowFrameSize(int* left, int* top, int* right, int* bottom) {
    int l = 0, t = 0, r = 0, b = 0;
    RunWindowWork([&] { GetWindowBackEnd().GetFrameSize(&l, &t, &r, &b); });
    if (left) *left = l;
    if (top) *top = t;
    if (right) *right = r;
    if (bottom) *bottom = b;
}

void InvalidateMainWindow() {
    // Callable from a worker too: it only sets the paint flag and wakes the pump, without waiting
    // for the paint.
    if (MainWindowExists()) QueueMessage(WM_PAINT, 0, 0);
}

void ShowMouseCursor(bool show) {
    RunWindowWork([show] { GetWindowBackEnd().ShowCursor(show); });
}

void SetMouseCapture(bool capture) {
    RunWindowWork([capture] { GetWindowBackEnd().SetCapture(capture); });
}

void WarpMouseCursor(int x, int y) {
    // Recorded at once, so GetCursorClientPos gives the new position without waiting for a mouse
    // move from the host.
    SetCursorClientPos(x, y);
    RunWindowWork([x, y] { GetWindowBackEnd().WarpCursor(x, y); });
}

void GetCursorClientPos(int* x, int* y) {
    if (x) *x = gCursorX.load();
    if (y) *y = gCursorY.load();
}

void StartHostTextInput() {
    gTextInput.store(true);
    RunWindowWork([] { GetWindowBackEnd().StartTextInput(); });
}

void StopHostTextInput() {
    gTextInput.store(false);
    RunWindowWork([] { GetWindowBackEnd().StopTextInput(); });
}

bool SetClipboardText(std::string_view cp932) {
    const std::string text(cp932);
    {
        std::lock_guard<std::mutex> lock(gClipboardMutex);
        // Kept here before the host is asked, so GetClipboardText can return it even if the host
        // refuses the text.
        gClipboard = text;
    }
    bool ok = true;
    RunWindowWork([&] { ok = GetWindowBackEnd().SetClipboard(text); });
    return ok;
}

std::string GetClipboardText() {
    std::string text;
    bool fromHost = false;
    RunWindowWork([&] { fromHost = GetWindowBackEnd().GetClipboard(&text); });
    // An answer from the back end wins, since another program may have changed the host's
    // clipboard; otherwise our own last text is returned.
    if (fromHost) return text;
    std::lock_guard<std::mutex> lock(gClipboardMutex);
    return gClipboard;
}

bool LaunchHostProgram(const std::vector<std::string>& argvUtf8) {
    if (argvUtf8.empty() || argvUtf8[0].empty()) return false;
    // Called directly on the calling thread, unlike the window work above.
    return GetWindowBackEnd().Launch(argvUtf8);
}

// ---------------------------------------------------------------------------
// Messages and requests
// ---------------------------------------------------------------------------

bool PumpHostEventsNow() {
    if (!IsMainThread()) return false;
    // Only host events are pumped: no requests are served and the hook does not run. Focus is read
    // afterwards, so it reflects the events just handled.
    GetWindowBackEnd().PumpEvents();
    return GetWindowBackEnd().HasInputFocus();
}

void SetPumpTurnHook(PumpTurnHook hook) { gPumpTurnHook.store(hook); }

// Tells whether a message waits without removing it. Off the main thread the turn does nothing and
// only the queue is examined.
bool PeekWindowMessage() {
    RunPumpTurn();
    std::lock_guard<std::mutex> lock(gQueueMutex);
    return MessageWaitingLocked();
}

// False does not have to mean the time ran out: it also follows a turn that only served requests,
// or a wake that brought no message. Callers loop, as GetWindowMessage does.
bool WaitWindowMessage(int timeoutMs) {
    BeginPumpTurn();
    const size_t served = RunPumpTurn();
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        if (MessageWaitingLocked()) return true;
    }
    // Served requests were this turn's work; the caller comes back for the next.
    if (served > 0) return false;
    // The queue lock has been released by now, as WaitEvents may take it. A timeout of zero or
    // less skips the wait and just polls.
    if (timeoutMs > 0) GetWindowBackEnd().WaitEvents(timeoutMs);
    // What woke the wait: host events, a request, a frame to present.
    RunPumpTurn();
    std::lock_guard<std::mutex> lock(gQueueMutex);
    return MessageWaitingLocked();
}

bool GetWindowMessage(WindowMessage* out) {
    WindowMessage local;
    // With a null out the message is still taken from the queue, then discarded.
    if (!out) out = &local;
    for (;;) {
        int taken = TakeMessage(out);
        if (taken == 1) return true;
        if (taken == 2) return false;
        // The timeout only bounds one wait. The loop goes on until a message or the quit arrives,
        // pumping events and serving requests on the way.
        WaitWindowMessage(1000);
    }
}

intptr_t DispatchWindowMessage(const WindowMessage& msg) {
    // An open system menu takes the keys, as the desktop's menu loop does.
    if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && SystemMenuTakesKey(static_cast<uint32_t>(msg.wParam)))
        return 0;
    WindowProc proc = gWindowProc.load();
    if (proc) return proc(msg.message, msg.wParam, msg.lParam);
    return DefaultWindowProc(msg.message, msg.wParam, msg.lParam);
}

void PostWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) { QueueMessage(message, wParam, lParam); }

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        gQuitPosted = true;
        // The latest code wins: PostQuitMessage(1) then PostQuitMessage(2) before either is taken
        // gives one WM_QUIT with code 2.
        gQuitCode = exitCode;
    }
    WakePump();
}

intptr_t SendWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // A worker blocks until the main thread has answered. On the main thread the procedure is
    // called directly, ahead of everything queued.
    if (gMainThreadSet.load() && !IsMainThread()) return SendMainThreadRequest(message, wParam, lParam);
    WindowProc proc = gWindowProc.load();
    if (proc) return proc(message, wParam, lParam);
    return DefaultWindowProc(message, wParam, lParam);
}

intptr_t SendMainThreadRequest(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (IsMainThread() || !gMainThreadSet.load()) {
        // With no main thread named, a quitting program answers 0 without calling the procedure.
        // The main thread itself is still served while quitting.
        if (gQuitting.load() && !IsMainThread()) return 0;
        WindowProc proc = gWindowProc.load();
        return proc ? proc(message, wParam, lParam) : 0;
    }
    auto request = std::make_shared<Request>();
    request->message = message;
    request->wParam = wParam;
    request->lParam = lParam;
    // A dropped request returns 0, the same value a procedure may return, so callers cannot tell
    // the two apart.
    if (!WaitForMainThread(request)) return 0;
    std::lock_guard<std::mutex> lock(gQueueMutex);
    return request->result;
}

// False means fn never ran because the program is quitting; true means it has finished.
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

void ServeMainThreadRequests() { ServeRequests(); }

size_t ServeRequests() {
    if (!IsMainThread()) return 0;
    for (size_t served = 0;; ++served) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard<std::mutex> lock(gQueueMutex);
            if (gRequests.empty()) return served;
            // Taken off the queue before it runs, so SetPlatformQuitting, which releases only what
            // is still queued, cannot free the worker while its function is using the worker's
            // locals.
            request = gRequests.front();
            gRequests.pop_front();
        }
        // The work runs without the lock, because it may post messages or wake the pump, and both
        // lock gQueueMutex. Requests added meanwhile are served by this same loop.
        intptr_t result = 0;
        if (request->isFunction) {
            request->function();
        } else {
            WindowProc proc = gWindowProc.load();
            if (proc) result = proc(request->message, request->wParam, request->lParam);
        }
        {
            std::lock_guard<std::mutex> lock(gQueueMutex);
            // Stored together with done under the lock, so a worker that sees done also sees its
            // result.
            request->result = result;
            request->done = true;
        }
        // Workers share one condition, so all are woken and each checks its own request.
        gRequestDone.notify_all();
    }
}

// Only reports that a request is waiting; ServeMainThreadRequests does the work. A negative
// timeout counts as 0, a plain poll.
bool WaitMainThreadRequest(int timeoutMs) {
    std::unique_lock<std::mutex> lock(gQueueMutex);
    return gQueueWake.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                               [] { return !gRequests.empty(); });
}

void SetPlatformQuitting(bool quitting) {
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        gQuitting.store(quitting);
        if (quitting) {
            for (auto& r : gRequests) r->released = true;
            // Requests already being served are no longer in this queue and finish normally.
            // Passing false releases nothing and lets new requests in again.
            gRequests.clear();
        }
    }
    gRequestDone.notify_all();
    gQuittingSet.notify_all();
}

bool IsPlatformQuitting() { return gQuitting.load(); }

// True as soon as quitting is set, at once if it already is; false when the time runs out first.
bool WaitForPlatformQuitting(int timeoutMs) {
    std::unique_lock<std::mutex> lock(gQueueMutex);
    return gQuittingSet.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [] { return gQuitting.load(); });
}
