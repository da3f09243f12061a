// The headless window back end: the window is the record of its state. Showing, sizing,
// minimising and restoring change the record and queue the messages a real window sends.
#include "platform/BackEnds.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

// The desktop and the display both take the first window's size, so a 640x480 window sits on a
// 640x480 desktop. The title is not kept, and no message is queued; WM_CREATE comes from
// CreateMainWindow.
bool WindowBackEnd::CreateWindow(const std::string&, int width, int height) {
    EditWindowState([&](WindowState& w) {
        w = WindowState{};
        w.exists = true;
        w.width = width;
        w.height = height;
        w.displayWidth = width;
        w.displayHeight = height;
        w.desktopWidth = width;
        w.desktopHeight = height;
    });
    return true;
}

void WindowBackEnd::Show(bool show) {
    bool changed = false;
    EditWindowState([&](WindowState& w) {
        if (!w.exists) return;
        changed = w.visible != show;
        w.visible = show;
    });
    // Queued after the edit, so whoever handles the message finds the new state in the record.
    // Hiding, or showing a window already visible, queues nothing.
    if (changed && show) {
        QueueMessage(WM_ACTIVATE, WA_ACTIVE, 0);
        QueueMessage(WM_PAINT, 0, 0);
    }
}

void WindowBackEnd::SetClientSize(int width, int height) {
    bool changed = false, maximized = false;
    EditWindowState([&](WindowState& w) {
        if (!w.exists) return;
        changed = w.width != width || w.height != height;
        w.width = width;
        w.height = height;
        maximized = w.maximized;
    });
    // Setting the size it already has sends no WM_SIZE. A maximised window stays maximised and the
    // message says so.
    if (changed) QueueMessage(WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MakeLParam(width, height));
}

// A full screen takes the display's size and gives the windowed size back when it ends.
void WindowBackEnd::SetFullScreen(bool fullScreen) {
    bool changed = false;
    int width = 0, height = 0;
    EditWindowState([&](WindowState& w) {
        if (!w.exists || w.fullScreen == fullScreen) return;
        changed = true;
        w.fullScreen = fullScreen;
        if (fullScreen) {
            // Saved before the size is overwritten. A 640x480 window on a 1024x768 display stores
            // 640x480, becomes 1024x768, and returns to 640x480 when full screen ends.
            w.windowedWidth = w.width;
            w.windowedHeight = w.height;
            w.width = w.displayWidth;
            w.height = w.displayHeight;
        } else {
            w.width = w.windowedWidth;
            w.height = w.windowedHeight;
        }
        width = w.width;
        height = w.height;
    });
    if (changed) QueueMessage(WM_SIZE, SIZE_RESTORED, MakeLParam(width, height));
}

// The desktop size stays as it was at creation, while the display size follows exclusive full
// screen.
void WindowBackEnd::GetDesktopSize(int* width, int* height) {
    const WindowState st = ReadWindowState();
    *width = st.desktopWidth;
    *height = st.desktopHeight;
}

bool WindowBackEnd::SetExclusiveFullScreen(bool on, int width, int height) {
    if (on && (width <= 0 || height <= 0)) return false;
    EditWindowState([&](WindowState& w) {
        // Set before SetFullScreen, which copies the display size into the window. Switching off
        // ignores width and height and puts the display back to the desktop size.
        w.displayWidth = on ? width : w.desktopWidth;
        w.displayHeight = on ? height : w.desktopHeight;
    });
    SetFullScreen(on);
    return true;
}

void WindowBackEnd::Minimize() {
    bool changed = false;
    EditWindowState([&](WindowState& w) {
        if (!w.exists || w.minimized) return;
        w.minimized = true;
        changed = true;
    });
    // The record keeps its width and height while minimised, though the message carries 0, so
    // Restore can report the old size.
    if (changed) QueueMessage(WM_SIZE, SIZE_MINIMIZED, 0);
}

void WindowBackEnd::Maximize() {
    bool exists = false;
    int width = 0, height = 0;
    EditWindowState([&](WindowState& w) {
        if (!w.exists) return;
        exists = true;
        w.minimized = false;
        // Only the flags change; the size stays as it was and is sent with the message, even if
        // the window was already maximised.
        w.maximized = true;
        width = w.width;
        height = w.height;
    });
    if (exists) QueueMessage(WM_SIZE, SIZE_MAXIMIZED, MakeLParam(width, height));
}

void WindowBackEnd::Restore() {
    bool changed = false;
    int width = 0, height = 0;
    EditWindowState([&](WindowState& w) {
        if (!w.exists || (!w.minimized && !w.maximized)) return;
        changed = true;
        // Both flags go in one call, so a window minimised while maximised comes back plain, not
        // maximised.
        w.minimized = false;
        w.maximized = false;
        width = w.width;
        height = w.height;
    });
    if (changed) QueueMessage(WM_SIZE, SIZE_RESTORED, MakeLParam(width, height));
}

void WindowBackEnd::SetResizable(bool resizable) {
    EditWindowState([&](WindowState& w) { w.resizable = resizable; });
}

void WindowBackEnd::SetTopmost(bool topmost) {
    EditWindowState([&](WindowState& w) { w.topmost = topmost; });
}

void WindowBackEnd::SetPosition(int x, int y) {
    EditWindowState([&](WindowState& w) {
        w.x = x;
        w.y = y;
    });
}

// The usable flag makes no difference here, as nothing takes space from the display. The four
// pointers must not be null.
void WindowBackEnd::GetDisplayBounds(bool, int* x, int* y, int* width, int* height) {
    const WindowState st = ReadWindowState();
    *x = 0;
    *y = 0;
    *width = st.displayWidth;
    *height = st.displayHeight;
}

bool WindowBackEnd::Launch(const std::vector<std::string>& argvUtf8) {
    // Nothing is started; the command is only logged. The arguments "a" and "b" give the line
    // "launch: a b".
    std::string line = "launch:";
    for (const std::string& a : argvUtf8) line += " " + a;
    WritePlatformLogLine(line);
    return true;
}

bool WindowBackEnd::MouseButtonDownInClient() {
    if (!IsKeyHeld(VK_LBUTTON) && !IsKeyHeld(VK_RBUTTON)) return false;
    const WindowState st = ReadWindowState();
    int x = 0, y = 0;
    GetCursorClientPos(&x, &y);
    // The right and bottom edges are outside: with a width of 640, x = 639 counts and x = 640 does
    // not.
    return x >= 0 && y >= 0 && x < st.width && y < st.height;
}
