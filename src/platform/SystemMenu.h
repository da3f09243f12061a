// The main window's system menu: a list of items that the shell fills and answers, and that the
// window back end shows while it is open (SDL: a popup drawn inside the window; headless: the
// same list, not drawn). The standard items (Restore, Move, Size, Minimize, Maximize, a
// separator, Close) are always there; the shell's items go before Close.
//
// Opening sends WM_INITMENUPOPUP to the window procedure and closing WM_UNINITMENUPOPUP, both at
// once on the main thread; a chosen item then arrives as a posted WM_SYSCOMMAND with its id,
// as on the desktop. Items are kept under a lock, so any thread may read or change them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SystemMenuItem {
    uint32_t id = 0;          // 0 for a separator
    std::string textCp932;
    bool separator = false;
    bool checked = false;
    bool greyed = false;
    // Handled by the window procedure and given a check state, but never shown (ids that only
    // keys or saved settings reach).
    bool hidden = false;
};

// Puts the menu back to the standard items with the texts given (CP932, in the order Restore,
// Move, Size, Minimize, Maximize, Close).
void ResetSystemMenu(const std::vector<std::string>& standardTextsCp932);
// Inserts an item (or a separator) directly before the Close item.
void InsertSystemMenuItem(const SystemMenuItem& item);
void InsertSystemMenuSeparator();
// False when no item has the id.
bool SetSystemMenuItemChecked(uint32_t id, bool checked);
bool SetSystemMenuItemGreyed(uint32_t id, bool greyed);
bool IsSystemMenuItemChecked(uint32_t id);
bool IsSystemMenuItemGreyed(uint32_t id);
bool FindSystemMenuItem(uint32_t id, SystemMenuItem* out);
// The items as shown, in order (hidden items left out); the standard items' grey states follow
// the window (Restore only when maximised, minimised or full screen, Maximize only when not maximised; Move
// and Size are the window manager's and stay grey).
std::vector<SystemMenuItem> GetShownSystemMenuItems();

// Main thread. Opening an open menu, or closing a closed one, does nothing.
void OpenSystemMenu();
// Closes the menu; a chosen id (not 0) of a shown item that is not grey is posted as
// WM_SYSCOMMAND. Returns whether it was posted.
bool CloseSystemMenu(uint32_t chosenId);
bool IsSystemMenuOpen();
// Opens the menu and chooses the item at once, as a user would (scripted input "menu <id>").
// False, with the menu closed and nothing posted, when the id is not a shown item or is grey.
bool ChooseSystemMenuItem(uint32_t id);
// The item the keyboard stands on (an index into GetShownSystemMenuItems, -1 = none); the
// pointer moves it too.
int GetSystemMenuHighlight();
void SetSystemMenuHighlight(int index);
// A key pressed while the menu is open is the menu's (the pump hands key-down messages here
// before the window procedure): Up and Down move to the next item that can be chosen, round;
// Home and End to the first and last; Return chooses; Escape closes. True when the menu took it
// (every key while it is open).
bool SystemMenuTakesKey(uint32_t vk);

// The title bar of the stretched full screen: a band across the top of the client area with
// the game's title and the buttons Minimize (posts WM_SYSCOMMAND SC_MINIMIZE), Restore (and a
// double click on the band: SC_RESTORE) and Close (WM_CLOSE). Main thread. Headless: only the
// state. While it is shown, presses and moves in the band are the bar's, not the game's.
constexpr int kTitleBarHeight = 27;
void ShowTitleBar(bool show, std::string_view titleCp932);
bool IsTitleBarShown();
std::string GetTitleBarText();

// True when the left or right mouse button is down with the cursor inside the client area
// (what the window procedure asks when the menu closes).
bool IsMouseButtonDownInClient();
