// The system menu's items and its open state (see SystemMenu.h). The back end is told when the
// menu opens and closes (WindowBackEnd::ShowSystemMenu) and draws GetShownSystemMenuItems.
#include "platform/SystemMenu.h"

#include <atomic>
#include <mutex>

#include "platform/BackEnds.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

namespace {

// Guards gItems and gTitleBarText; the open flag, highlight and title bar flag are atomics read
// without it. The mutex is not recursive, so code that holds it must not call the functions below
// that take it themselves.
std::mutex gMenuLock;
std::vector<SystemMenuItem> gItems;  // in menu order, Close last
std::atomic<bool> gOpen{false};
std::atomic<int> gHighlight{-1};
std::atomic<bool> gTitleBarShown{false};
std::string gTitleBarText;  // under gMenuLock

constexpr uint32_t kStandardIds[6] = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE};
const char* const kStandardTexts[6] = {"Restore", "Move", "Size", "Minimize", "Maximize", "Close"};

// The caller holds gMenuLock and must drop the pointer before releasing it, since an insertion can
// move the vector's elements. Id 0 is refused because separators carry it.
SystemMenuItem* FindLocked(uint32_t id) {
    if (id == 0) return nullptr;
    for (SystemMenuItem& item : gItems)
        if (!item.separator && item.id == id) return &item;
    return nullptr;
}

// Fills the list on first use, so the callers need no set-up call. The result is seven entries:
// five items, the separator, then Close.
void EnsureStandardLocked() {
    if (!gItems.empty()) return;
    for (int i = 0; i < 6; ++i) {
        if (i == 5) {
            SystemMenuItem sep;
            sep.separator = true;
            gItems.push_back(sep);
        }
        SystemMenuItem item;
        item.id = kStandardIds[i];
        item.textCp932 = kStandardTexts[i];
        gItems.push_back(item);
    }
}

bool IsStandardId(uint32_t id) {
    for (uint32_t s : kStandardIds)
        if (s == id) return true;
    return false;
}

}  // namespace

void ResetSystemMenu(const std::vector<std::string>& standardTextsCp932) {
    std::lock_guard<std::mutex> lock(gMenuLock);
    gItems.clear();
    EnsureStandardLocked();
    // FindLocked cannot give null here, because all six standard items were just put in. Texts
    // past the sixth are ignored, and a shorter list leaves the remaining items with their English
    // defaults.
    for (size_t i = 0; i < 6 && i < standardTextsCp932.size(); ++i) FindLocked(kStandardIds[i])->textCp932 = standardTextsCp932[i];
}

void InsertSystemMenuItem(const SystemMenuItem& item) {
    std::lock_guard<std::mutex> lock(gMenuLock);
    EnsureStandardLocked();
    // The last element is Close, so inserting before it keeps Close last and the call order
    // intact: A then B gives separator, A, B, Close. The fill above matters, as an empty vector
    // has no position before its end.
    gItems.insert(gItems.end() - 1, item);
}

void InsertSystemMenuSeparator() {
    SystemMenuItem sep;
    sep.separator = true;
    InsertSystemMenuItem(sep);
}

bool SetSystemMenuItemChecked(uint32_t id, bool checked) {
    std::lock_guard<std::mutex> lock(gMenuLock);
    SystemMenuItem* item = FindLocked(id);
    if (item) item->checked = checked;
    return item != nullptr;
}

bool SetSystemMenuItemGreyed(uint32_t id, bool greyed) {
    std::lock_guard<std::mutex> lock(gMenuLock);
    SystemMenuItem* item = FindLocked(id);
    if (item) item->greyed = greyed;
    return item != nullptr;
}

bool FindSystemMenuItem(uint32_t id, SystemMenuItem* out) {
    std::lock_guard<std::mutex> lock(gMenuLock);
    EnsureStandardLocked();
    const SystemMenuItem* item = FindLocked(id);
    // Copied while the lock is held, so the caller gets a consistent item; out stays untouched
    // when the id is unknown.
    if (item && out) *out = *item;
    return item != nullptr;
}

bool IsSystemMenuItemChecked(uint32_t id) {
    SystemMenuItem item;
    return FindSystemMenuItem(id, &item) && item.checked;
}

// Reads the stored flag, not the grey state that GetShownSystemMenuItems works out from the window
// for the standard items. An unknown id counts as not grey.
bool IsSystemMenuItemGreyed(uint32_t id) {
    SystemMenuItem item;
    return FindSystemMenuItem(id, &item) && item.greyed;
}

std::vector<SystemMenuItem> GetShownSystemMenuItems() {
    const WindowState st = ReadWindowState();
    std::vector<SystemMenuItem> shown;
    std::lock_guard<std::mutex> lock(gMenuLock);
    EnsureStandardLocked();
    for (const SystemMenuItem& item : gItems) {
        if (item.hidden) continue;
        shown.push_back(item);
        // This is the copy in the result, so the grey states set below never reach gItems. In a
        // maximised window, for example, Restore comes out enabled and Maximize grey.
        SystemMenuItem& s = shown.back();
        switch (s.id) {
        case SC_RESTORE: s.greyed = !st.maximized && !st.minimized && !st.fullScreen; break;
        case SC_MAXIMIZE: s.greyed = st.maximized || st.fullScreen; break;
        case SC_MINIMIZE: s.greyed = st.minimized; break;
        case SC_MOVE:
        case SC_SIZE: s.greyed = true; break;
        default: break;
        }
    }
    return shown;
}

void OpenSystemMenu() {
    // The exchange has to come last: a call from another thread or without a window returns before
    // it can mark the menu open.
    if (!IsMainThread() || !MainWindowExists() || gOpen.exchange(true)) return;
    gHighlight.store(-1);
    // Sent before the back end shows the menu, so item changes made by the window procedure are
    // already in the list when it is read for display.
    SendWindowMessage(WM_INITMENUPOPUP, 0, 0);
    GetWindowBackEnd().ShowSystemMenu(true);
}

bool CloseSystemMenu(uint32_t chosenId) {
    if (!IsMainThread() || !gOpen.exchange(false)) return false;
    GetWindowBackEnd().ShowSystemMenu(false);
    SendWindowMessage(WM_UNINITMENUPOPUP, 0, 0);
    if (chosenId == 0) return false;
    // Read after WM_UNINITMENUPOPUP has been handled, so the choice is checked against the current
    // states. Hidden items are absent from this list and so cannot be chosen.
    for (const SystemMenuItem& item : GetShownSystemMenuItems()) {
        if (item.separator || item.id != chosenId) continue;
        if (item.greyed) return false;
        PostWindowMessage(WM_SYSCOMMAND, chosenId, 0);
        return true;
    }
    return false;
}

bool IsSystemMenuOpen() { return gOpen.load(); }

bool ChooseSystemMenuItem(uint32_t id) {
    OpenSystemMenu();
    const bool posted = CloseSystemMenu(id);
    // A refused standard item is not logged; its grey state simply follows the window.
    if (!posted && !IsStandardId(id)) {
        SystemMenuItem item;
        WritePlatformLogLine(FindSystemMenuItem(id, &item) && !item.hidden
                                 ? "zarn: system menu item " + std::to_string(id) + " is grey and was not chosen"
                                 : "zarn: the system menu has no item " + std::to_string(id));
    }
    return posted;
}

bool IsMouseButtonDownInClient() { return GetWindowBackEnd().MouseButtonDownInClient(); }

int GetSystemMenuHighlight() { return gHighlight.load(); }
void SetSystemMenuHighlight(int index) { gHighlight.store(index); }

bool SystemMenuTakesKey(uint32_t vk) {
    if (!IsSystemMenuOpen()) return false;
    const std::vector<SystemMenuItem> items = GetShownSystemMenuItems();
    const int n = static_cast<int>(items.size());
    // The range check is needed because the highlight can be -1, or an index past the end if the
    // list has become shorter.
    auto choosable = [&](int i) { return i >= 0 && i < n && !items[static_cast<size_t>(i)].separator && !items[static_cast<size_t>(i)].greyed; };
    auto step = [&](int from, int dir) {
        for (int k = 1; k <= n; ++k) {
            // The second modulo corrects C++'s negative remainder: with n = 9, from 0 and dir -1,
            // the first try is -1, which becomes 8, the last item. At k = n the search is back at
            // its start, so a sole choosable item keeps the highlight.
            const int i = ((from + dir * k) % n + n) % n;
            if (choosable(i)) return i;
        }
        return -1;
    };
    const int at = gHighlight.load();
    switch (vk) {
    // With no highlight, Down starts from -1 so that index 0 is tried first, and Up starts from 0
    // so that the last index is. Home and End use the same starting points.
    case VK_DOWN: gHighlight.store(step(at < 0 ? -1 : at, 1)); break;
    case VK_UP: gHighlight.store(step(at < 0 ? 0 : at, -1)); break;
    case VK_HOME: gHighlight.store(step(-1, 1)); break;
    case VK_END: gHighlight.store(step(0, -1)); break;
    case VK_RETURN:
        if (choosable(at)) CloseSystemMenu(items[static_cast<size_t>(at)].id);
        break;
    case VK_ESCAPE: CloseSystemMenu(0); break;
    default: break;
    }
    // The state is read again because Return or Escape may just have closed the menu; otherwise
    // this lets the back end redraw the moved highlight.
    GetWindowBackEnd().ShowSystemMenu(IsSystemMenuOpen());
    return true;
}

void ShowTitleBar(bool show, std::string_view titleCp932) {
    if (!IsMainThread()) return;
    {
        std::lock_guard<std::mutex> lock(gMenuLock);
        if (show) gTitleBarText = std::string(titleCp932);
    }
    if (gTitleBarShown.exchange(show) == show) return;
    GetWindowBackEnd().ShowTitleBar(show);
}

bool IsTitleBarShown() { return gTitleBarShown.load(); }

std::string GetTitleBarText() {
    std::lock_guard<std::mutex> lock(gMenuLock);
    return gTitleBarText;
}
