#include "platform/Platform.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp932, RoundTripsThroughUtf8AndUtf16) {
    struct Case {
        const char* cp932;
        const char* utf8;
    } cases[] = {
        {"abc\\~", "abc\\~"},
        {"\x95\x5C", "表"},                         // second byte 0x5C
        {"\x83\x5C\x8E\xA6", "ソ示"},
        {"\xB1\xB2", "ｱｲ"},                         // half-width katakana
        {"\x81\x60", "～"},                          // the Windows mapping of 81 60
        {"\x87\x40", "①"},                          // NEC row 13
        {"\x82\xA0\x0A\x82\xA2", "あ\nい"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8) << c.utf8;
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932) << c.utf8;
        EXPECT_EQ(Utf16ToCp932(Cp932ToUtf16(c.cp932)), c.cp932) << c.utf8;
    }
    EXPECT_EQ(Cp932ToUtf16("\x95\x5C" "a"), u"表a");
    EXPECT_EQ(Utf16ToCp932(u"\U0001F600x"), "?x");  // nothing in CP932 for it
}

TEST(Cp932, BadBytesBecomeReplacements) {
    // A lead byte at the end, a lead byte before a byte that cannot follow it, and an
    // unassigned pair whose second byte is '\' (which must not turn into a separator).
    EXPECT_EQ(Cp932ToUtf8(std::string("a\x82", 2)), "a\xEF\xBF\xBD");
    EXPECT_EQ(Cp932ToUtf8("\x82\x20x"), "\xEF\xBF\xBD x");
    std::string bad = Cp932ToUtf8("\x85\x5C");
    EXPECT_EQ(bad.find('\\'), std::string::npos) << bad;
    EXPECT_EQ(Utf8ToCp932("a\xC3"), "a?");
    EXPECT_EQ(Utf8ToCp932("\xFF" "b"), "?b");
    std::string zero("a\0b", 3);
    EXPECT_EQ(Cp932ToUtf8(zero), zero);
}

}  // namespace
