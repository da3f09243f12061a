/*
 * Checks the INI readers and the writer against real files. Each test makes a TempFolder of its
 * own, puts exact bytes into a file with WriteText or WriteIniString, and compares what GetIniInt,
 * GetIniString or an IniFile gives back. Both text helpers work in binary, so line ends and CP932
 * bytes reach the comparisons unchanged.
 */
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace {

// An existing file is truncated, so the text becomes its whole contents. The stream is closed on
// return, which lets a reader open the file right after the call.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes;
    // The marker keeps an unreadable file apart from an empty one when a comparison fails.
    if (!ReadHostFile(path, &bytes)) return "<missing>";
    return std::string(bytes.begin(), bytes.end());
}

TEST(Ini, IntegersParseLikeTheDesktop) {
    TempFolder dir;
    const std::string ini = dir / "n.ini";
    // Parsing stops at the first character that does not fit, and text without digits gives 0, not
    // the default. A leading 0 alone does not mean octal: 077 is 77, while 0o17 is 15. Large
    // values keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 wraps to
    // the smallest int32_t.
    struct Case {
        const char* value;
        int32_t expected;
    } cases[] = {
        {"42", 42},          {"  -17", -17},       {"+8", 8},           {"12abc", 12},
        {"abc", 0},          {"-", 0},             {"0x1F", 31},        {"0X10", 16},
        {"0x", 0},           {"0b101", 5},         {"0o17", 15},        {"077", 77},
        {"2147483647", 2147483647},                 {"2147483648", -2147483647 - 1},
        {"4294967297", 1},   {"-4294967295", 1},   {"1 2", 1},          {"\"5\"", 5},
        {"9x", 9},
    };
    std::string text = "[N]\r\n";
    int i = 0;
    for (const Case& c : cases) text += "k" + std::to_string(i++) + "=" + c.value + "\r\n";
    WriteText(ini, text);
    // The counter starts again so that the keys k0, k1 and so on meet the same cases in the same
    // order. The default -99 is no case's expected value, so a key that is not found fails its
    // check.
    i = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(GetIniInt("N", "k" + std::to_string(i++), -99, ini), c.expected) << "value " << c.value;
    }
}

TEST(Ini, MissingAndEmptyGiveTheDefault) {
    TempFolder dir;
    const std::string ini = dir / "d.ini";
    EXPECT_EQ(GetIniInt("A", "x", 7, dir / "none.ini"), 7);
    EXPECT_EQ(GetIniString("A", "x", "def", dir / "none.ini"), "def");
    WriteText(ini, "[A]\nempty=\nx=1\n[B]\ny=2\n");
    // The key exists with nothing after the equals sign: the integer reader takes the default,
    // while the string reader returns the empty value.
    EXPECT_EQ(GetIniInt("A", "empty", 7, ini), 7);
    EXPECT_EQ(GetIniString("A", "empty", "def", ini), "");
    EXPECT_EQ(GetIniInt("A", "y", 7, ini), 7);   // key of another section
    EXPECT_EQ(GetIniInt("C", "x", 7, ini), 7);   // missing section
    EXPECT_EQ(GetIniInt("B", "y", 7, ini), 2);
}

TEST(Ini, NamesFoldCaseAndWhiteSpaceIsTrimmed) {
    TempFolder dir;
    const std::string ini = dir / "c.ini";
    WriteText(ini,
              "; comment=1\r\n"
              "[ SaveDel ]\r\n"
              "  DelFileCount =  3  \r\n"
              ";DelFlg=9\r\n"
              "Quoted= \"  spaced  \" \r\n"
              "Single='x'\r\n"
              "[savedel]\r\n"
              "DelFlg=5\r\n");
    EXPECT_EQ(GetIniInt("savedel", "delfilecount", 0, ini), 3);
    EXPECT_EQ(GetIniString("SAVEDEL", "DELFILECOUNT", "", ini), "3");
    // A comment is no key; a later section of the same name is not read.
    EXPECT_EQ(GetIniInt("SaveDel", "DelFlg", -1, ini), -1);
    // White space outside the quotes goes first, then the one pair of quotes, so the blanks inside
    // them survive.
    EXPECT_EQ(GetIniString("SaveDel", "Quoted", "", ini), "  spaced  ");
    EXPECT_EQ(GetIniString("SaveDel", "Single", "", ini), "x");
    // The last argument is a size that includes a terminating zero: 1 leaves room for no
    // character, 5 for four and 4 for three. The default is cut by the same rule.
    EXPECT_EQ(GetIniString("SaveDel", "DelFileCount", "", ini, 1), "");
    EXPECT_EQ(GetIniString("SaveDel", "Quoted", "", ini, 5), "  sp");
    EXPECT_EQ(GetIniString("SaveDel", "none", "defaultvalue", ini, 4), "def");
}

TEST(Ini, FileReadOnceAnswersLikeTheReadersAndKeepsItsSnapshot) {
    TempFolder dir;
    const std::string ini = dir / "s.ini";
    WriteText(ini, "[SaveDel]\r\nDelFileCount=2\r\nDelFileName0000=\"a.sav\"\r\n[savedel]\r\nDelFlg=1\r\n");
    const IniFile file(ini);
    const struct { const char* section; const char* key; } keys[] = {
        {"savedel", "DELFILECOUNT"}, {"SaveDel", "DelFileName0000"}, {"SaveDel", "DelFlg"}, {"None", "x"}, {"SaveDel", ""},
    };
    // Each answer is compared with that of the free readers, not with a fixed value, so the two
    // ways of reading cannot drift apart on a missing section, an empty key or a cut default.
    for (const auto& k : keys) {
        EXPECT_EQ(file.GetInt(k.section, k.key, -5), GetIniInt(k.section, k.key, -5, ini)) << k.key;
        EXPECT_EQ(file.GetString(k.section, k.key, "def ", 4), GetIniString(k.section, k.key, "def ", ini, 4)) << k.key;
    }
    EXPECT_EQ(file.GetString("SaveDel", "DelFileName0000", ""), "a.sav");
    // The file now says 7, but the object was built before the write and must still answer 2.
    ASSERT_TRUE(WriteIniString("SaveDel", "DelFileCount", "7", ini));
    EXPECT_EQ(file.GetInt("SaveDel", "DelFileCount", 0), 2);
    EXPECT_EQ(IniFile(dir / "none.ini").GetInt("SaveDel", "DelFileCount", 3), 3);
}

TEST(Ini, SecondByteOfACharacterIsNotFolded) {
    TempFolder dir;
    const std::string ini = dir / "j.ini";
    // "ア" is 83 41 and "ヂ" is 83 61: folding their second bytes would make them one key.
    // A section name whose character ends in 0x5D (']') must not end early.
    WriteText(ini, "[\x83\x5D\x83\x41]\n\x83\x41=1\n\x83\x61=2\n");
    EXPECT_EQ(GetIniInt("\x83\x5D\x83\x41", "\x83\x41", 0, ini), 1);
    // 0x61 and 0x41 are 'a' and 'A' when read alone. With folding, this lookup would stop at the
    // first key and give 1.
    EXPECT_EQ(GetIniInt("\x83\x5D\x83\x41", "\x83\x61", 0, ini), 2);
}

TEST(Ini, WritingCreatesReplacesAndKeepsOtherLines) {
    TempFolder dir;
    const std::string ini = dir / "w.ini";
    ASSERT_TRUE(WriteIniString("SaveDel", "DelFlg", "0", ini));
    // A file that the writer creates gets CR LF line ends.
    EXPECT_EQ(ReadText(ini), "[SaveDel]\r\nDelFlg=0\r\n");

    WriteText(ini, "; keep me\n[A]\nOne = 1\n\n[B]\nTwo=2\n");
    ASSERT_TRUE(WriteIniString("a", "one", "11", ini));     // replace, key spelling kept
    ASSERT_TRUE(WriteIniString("A", "Three", "3", ini));    // new key after the section's last line
    ASSERT_TRUE(WriteIniString("C", "Four", "4", ini));     // new section at the end
    // Added lines end in LF because the file's own lines do. The replaced line loses the blanks
    // around its equals sign, and the blank line that closes section A stays behind the new key.
    EXPECT_EQ(ReadText(ini), "; keep me\n[A]\nOne=11\nThree=3\n\n[B]\nTwo=2\n[C]\nFour=4\n");
    EXPECT_EQ(GetIniInt("A", "ONE", 0, ini), 11);
    EXPECT_EQ(GetIniInt("c", "four", 0, ini), 4);

    // A value never spills into another line.
    ASSERT_TRUE(WriteIniString("B", "Two", "5\r\n[A]\r\nOne=66", ini));
    EXPECT_EQ(GetIniInt("B", "Two", 0, ini), 5);
    EXPECT_EQ(GetIniInt("A", "One", 0, ini), 11);
}

TEST(Ini, Cp932ValuesPassThroughByteExact) {
    TempFolder dir;
    const std::string ini = dir / "s.ini";
    // 表 (95 5C), ソ (83 5C) and a lone 0xFF byte.
    const std::string value = "\x95\x5C\x83\x5C\xFF\x81\x40x";
    // Section and key both end in 0x5C, a backslash when read alone, so nothing may be treated as
    // an escape on the way in or out.
    ASSERT_TRUE(WriteIniString("\x95\x5C", "\x83\x5C", value, ini));
    EXPECT_EQ(GetIniString("\x95\x5C", "\x83\x5C", "", ini), value);
}

}  // namespace
