/*
 * Feeds SDL key codes to TranslateSdlKeycode and compares each result with the virtual key code
 * that the desktop uses for the same key.
 */
#include "platform/Platform.h"
#include "platform/PlatformSdl.h"

#include <gtest/gtest.h>

namespace {

// SDL key codes are characters for printable keys and (scancode | 1 << 30) for the others.
constexpr int32_t Scan(int32_t scancode) { return scancode | (1 << 30); }

// Several keys may share one result: scancodes 225 and 229 both give VK_SHIFT, and scancode 88
// gives VK_RETURN just as '\r' does. A code without a counterpart, here scancode 300, gives 0.
TEST(Keys, SdlKeyCodesBecomeDesktopVirtualKeys) {
    struct Case {
        int32_t sdl;
        uint32_t vk;
    } cases[] = {
        {'a', 'A'},           {'z', 'Z'},           {'0', '0'},          {'9', '9'},
        {'\r', VK_RETURN},    {'\x1b', VK_ESCAPE},  {' ', VK_SPACE},     {'\b', VK_BACK},
        {'\t', VK_TAB},       {Scan(58), VK_F1},    {Scan(69), VK_F12},  {Scan(80), VK_LEFT},
        {Scan(82), VK_UP},    {Scan(79), VK_RIGHT}, {Scan(81), VK_DOWN}, {Scan(225), VK_SHIFT},
        {Scan(229), VK_SHIFT}, {Scan(224), VK_CONTROL}, {Scan(226), VK_MENU}, {Scan(88), VK_RETURN},
        {Scan(98), VK_NUMPAD0}, {Scan(75), VK_PRIOR}, {Scan(78), VK_NEXT}, {'\x7f', VK_DELETE},
        {';', VK_OEM_1},      {'-', VK_OEM_MINUS},  {Scan(300), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TranslateSdlKeycode(c.sdl), c.vk) << std::hex << c.sdl;
}

}  // namespace
