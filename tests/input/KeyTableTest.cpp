// The virtual-key codes of the SDL back end's key events: by position, letters by the layout.
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "platform/PlatformSdl.h"

namespace {

// SDL scancodes are the USB usage numbers; key codes are characters for printable keys and
// (scancode | 1 << 30) for the others.
constexpr int32_t Key(int32_t scancode) { return scancode | (1 << 30); }

TEST(KeyTable, SdlKeysBecomeVirtualKeysByPositionAndLettersByLayout) {
    struct Case {
        const char* name;
        int32_t scancode, keycode;
        uint32_t vk;
    } cases[] = {
        {"A on QWERTY", 4, 'a', 'A'},
        {"the Q position typing a on AZERTY", 20, 'a', 'A'},
        {"a Cyrillic letter on the A position", 4, 0x444, 'A'},
        {"digit 1 shifted on AZERTY", 30, '&', '1'},
        {"digit 0", 39, '0', '0'},
        {"Enter", 40, '\r', VK_RETURN},
        {"keypad Enter", 88, Key(88), VK_RETURN},
        {"Escape", 41, '\x1b', VK_ESCAPE},
        {"F1", 58, Key(58), VK_F1},
        {"F12", 69, Key(69), VK_F12},
        {"left Ctrl", 224, Key(224), VK_CONTROL},
        {"right Alt", 230, Key(230), VK_MENU},
        {"Up", 82, Key(82), VK_UP},
        {"keypad 7", 95, Key(95), VK_NUMPAD0 + 7},
        {"yen on a Japanese keyboard", 137, Key(137), VK_OEM_5},
        {"henkan", 138, Key(138), VK_CONVERT},
        {"muhenkan", 139, Key(139), VK_NONCONVERT},
        {"unknown position, known key code", 0, '\t', VK_TAB},
        {"nothing", 0, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TranslateSdlKey(c.scancode, c.keycode), c.vk) << c.name;
}

}  // namespace
