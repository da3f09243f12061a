// The command table against the opcode tables of the command families: every code, the
// names byte for byte, the operand signatures and the family ranges.
#include "commands/CommandTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// Walks the table from GetCommandTable in full for order, signature grammar and family membership,
// and probes FindCommandByCode and FindCommandByName with chosen keys. The tests share no state
// and can run in any order, but they lean on each other: the strict code order proved first is
// what lets later counts stand for distinct codes. Adding or removing a command means changing the
// total of 472 and its family's count together, since the family counts add up to that total. A
// new shared name must also join the set of expected duplicates.
TEST(CommandTable, HoldsEveryOpcodeOnceInOpcodeOrder) {
    auto table = GetCommandTable();
    ASSERT_EQ(table.size(), 472u);
    // The comparison is strict, so a duplicated code fails here as well as a misplaced one.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].code, table[i].code) << "at " << table[i].name;

    size_t found = 0;
    // The counter is wider than a code on purpose: a uint16_t would wrap from 65535 to 0 and the
    // loop would never end.
    for (uint32_t code = 0; code < 65536; ++code) {
        const CommandInfo* c = FindCommandByCode(static_cast<uint16_t>(code));
        if (!c) continue;
        ++found;
        // A lookup that settles on a neighbouring entry for an unused code is caught here, because
        // the entry's own code must equal the one asked for.
        EXPECT_EQ(c->code, code);
    }
    // Together with the table size this shows that the lookup reaches every entry, not just that
    // the entries exist.
    EXPECT_EQ(found, 472u);
    // Holes inside the family ranges name no command.
    for (uint16_t hole : {0x0000, 0x0003, 0x0801, 0x080F, 0x0A06, 0x0B1D, 0x0D65, 0x0E2D, 0x0F50, 0x0A89})
        EXPECT_EQ(FindCommandByCode(hole), nullptr) << std::hex << hole;
}

// Some names appear under two codes with different signatures, such as OBJCopyToCGB with two
// operands at 0x0D04 and ten at 0x0D4C, so the cases are keyed by code and not by name.
TEST(CommandTable, NamesAndSignaturesAreExact) {
    struct Case { uint16_t code; const char* name; const char* signature; };
    const Case cases[] = {
        {0x0001, "DebugIF{", "u"},
        {0x0004, "GetSysModeNo", "n"},
        {0x0502, "OpenFoloder", "ntt"},
        {0x0609, "GetSaveHeadAll", "tsnnnnnni"},
        {0x060D, "GetSaveTextNameOBJ", "tiiiiiiiiiiiiiiiit"},
        {0x0700, "StartBakLog", "iiiiiiiiiiiiiii"},
        {0x070F, "SetKaigyouToFont", "i"},
        {0x0810, "BgmStop", ""},
        {0x0A0C, "ObjStock", "iiiiii"},
        {0x0A12, "SetKeyInputJump", "ii"},
        {0x0A20, "SetButtonRect", "iiiiiiiitititi"},
        {0x0A22, "SetButtonChain", "(i)"},
        {0x0A2C, "SetTextBoxEx", "iiiiiiiiiiiiitsi"},
        {0x0A3D, "if{", "cu"},
        {0x0A40, "break", "uu"},
        {0x0A42, "GOTO", "l"},
        {0x0A5A, "strcmp", "ntt"},
        {0x0A5C, "CountPouse", "i"},
        {0x0A6F, "MacroPriority_Set", ""},
        {0x0A78, "SetKeyInputJump", "ii"},
        {0x0B07, "[] = Num", "ni"},
        {0x0B08, "Num + Num", "nii"},
        {0x0B0E, "Num | Num", "nii"},
        {0x0B10, "[] = [+-*/%&|^] Num", "ne"},
        {0x0B14, "Angle", "niiiii"},
        {0x0B1B, "StrPrintf", "st(x)"},
        {0x0D04, "OBJCopyToCGB", "ii"},
        {0x0D4C, "OBJCopyToCGB", "iiiiiiiiii"},
        {0x0D17, "TextOBJ", "iiiiiiiiiiiiiiiitt"},
        {0x0D1A, "TextCGBEx", "iiiiiiiitt"},
        {0x0D1D, "ObjPosDest", "iii"},
        {0x0D2F, "ObjColor", "iiiiiiiiii"},
        {0x0D35, "ChengeOBJ", "ii"},
        {0x0D47, "AniMoveSpeedPuls", "ii"},
        {0x0D63, "AniMoveListPlay", "iii(it)"},
        {0x0D64, "AniMoveListPlayTrans", "iiiiiiiii(it)"},
        {0x0E00, "MSGWNDNAME", "m"},
        {0x0E01, "MSGWNDTEXT", "wum"},
        {0x0E02, "SEL", "un(t)"},
        {0x0E03, "SetInsStrNo", "iv"},
        {0x0E04, "R", "wu"},
        {0x0E0E, "SetKaigyouToFont", "i"},
        {0x0E2A, "SelEXPulsSet", "u(ti)"},
        {0x0E2B, "SelEXPulsReSet", "(i)"},
        {0x0E2C, "NoWaitR", "wu"},
        {0x0F14, "ObjShake", "i(iii)"},
        {0x0F2A, "EFAllAlphaMskCMove", "iiiiiiiiiiiiiiiii"},
        {0x0F3B, "ShakeBC", "(iii)"},
        {0x0F3D, "ShakeBCEx", "iiiii"},
        {0x0F4F, "EffectLS_TransReSize", "iiiiiiiii"},
        {0xFFFE, "}", "wu"},
        {0xFFFF, "Nop", ""},
    };
    for (const Case& k : cases) {
        const CommandInfo* c = FindCommandByCode(k.code);
        // ASSERT leaves the whole test on a null result, which keeps the next lines from
        // dereferencing it; the remaining cases then go unchecked.
        ASSERT_NE(c, nullptr) << std::hex << k.code;
        EXPECT_EQ(c->name, k.name) << std::hex << k.code;
        EXPECT_EQ(c->signature, k.signature) << k.name;
    }
}

TEST(CommandTable, NameLookupFindsLowerCodeOfSharedNames) {
    std::map<std::string, int> uses;
    for (const CommandInfo& c : GetCommandTable()) ++uses[std::string(c.name)];
    std::set<std::string> shared;
    for (auto& [name, n] : uses)
        if (n > 1) shared.insert(name);
    // Set equality works both ways: a newly duplicated name fails, and so does one of these five
    // becoming unique.
    EXPECT_EQ(shared, (std::set<std::string>{"CGBCopyToCGB", "OBJCopyToCGB", "SetKaigyouToFont",
                                             "SetKaigyouToPixel", "SetKeyInputJump"}));
    const std::pair<const char*, uint16_t> lookups[] = {
        {"SetKeyInputJump", 0x0A12}, {"OBJCopyToCGB", 0x0D04}, {"SetKaigyouToPixel", 0x0710},
        {"CountPouse", 0x0A5C},      {"}", 0xFFFE},            {"[] = [+-*/%&|^] Num", 0x0B10},
    };
    for (auto [name, code] : lookups) {
        const CommandInfo* c = FindCommandByName(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->code, code) << name;
    }
    // Lookup is by exact spelling. The table holds ChengeOBJ at 0x0D35, so the corrected spelling
    // must find nothing.
    EXPECT_EQ(FindCommandByName("ChangeOBJ"), nullptr);
    // A prefix is not enough either: the entry at 0x0A3D is named "if{", brace included.
    EXPECT_EQ(FindCommandByName("if"), nullptr);
}

TEST(CommandTable, SignaturesUseKnownLettersAndOneTrailingGroup) {
    const std::string letters = "insxtvlmceuw";
    for (const CommandInfo& c : GetCommandTable()) {
        std::string_view s = c.signature;
        size_t open = s.find('(');
        if (open != std::string_view::npos) {
            // The first closing parenthesis must be the last character. In "i(iii)" it is at index
            // 5 of 6; a missing one gives npos, which fails too.
            EXPECT_EQ(s.find(')'), s.size() - 1) << c.name << ": group not last or unclosed";
            // At least one letter must stand between the parentheses: "(i)" has size 3 against 0 +
            // 2 and passes, while "()" has size 2 and fails.
            EXPECT_GT(s.size(), open + 2) << c.name << ": empty group";
            EXPECT_EQ(s.find('(', open + 1), std::string_view::npos) << c.name << ": nested group";
        } else {
            // Without an opening parenthesis, a stray closing one is an error.
            EXPECT_EQ(s.find(')'), std::string_view::npos) << c.name;
        }
        for (char ch : s)
            if (ch != '(' && ch != ')') {
                EXPECT_NE(letters.find(ch), std::string::npos) << c.name << ": " << ch;
            }
    }
}

TEST(CommandTable, FamiliesMatchTheirOpcodeRanges) {
    struct Range { CommandFamily family; uint16_t lo, hi; size_t count; };
    // Ranges and code counts per family; the 0x0A families interleave, so only their bounds are
    // checked. F18 holds all 101 codes of 0x0D00 to 0x0D64.
    const Range ranges[] = {
        {CommandFamily::F01Debug, 0x0001, 0x0004, 3},      {CommandFamily::F02HostLaunch, 0x0500, 0x0503, 4},
        {CommandFamily::F03SaveLoad, 0x0600, 0x060E, 15},  {CommandFamily::F04Backlog, 0x0700, 0x0712, 19},
        {CommandFamily::F05Audio, 0x0800, 0x0820, 31},     {CommandFamily::F06Video, 0x0900, 0x0906, 7},
        {CommandFamily::F07System, 0x0A00, 0x0A88, 13},    {CommandFamily::F08SkipAuto, 0x0A05, 0x0A7E, 11},
        {CommandFamily::F09KeyInput, 0x0A0E, 0x0A82, 13},  {CommandFamily::F10Processes, 0x0A17, 0x0A78, 14},
        {CommandFamily::F11Buttons, 0x0A1F, 0x0A85, 17},   {CommandFamily::F12TextBoxes, 0x0A2B, 0x0A2F, 5},
        {CommandFamily::F13Mouse, 0x0A30, 0x0A73, 18},     {CommandFamily::F15Waits, 0x0A4A, 0x0A7D, 10},
        {CommandFamily::F16Counters, 0x0A52, 0x0A67, 20},  {CommandFamily::F18Objects, 0x0D00, 0x0D64, 101},
        {CommandFamily::F19MessageWindow, 0x0E00, 0x0E2C, 45}, {CommandFamily::F20Effects, 0x0F00, 0x0F4F, 80},
        {CommandFamily::F21End, 0xFFFF, 0xFFFF, 1},
    };
    std::map<CommandFamily, size_t> counts;
    for (const CommandInfo& c : GetCommandTable()) {
        // Counting comes before the two special cases below, so the families that leave the loop
        // early are still counted.
        ++counts[c.family];
        if (c.family == CommandFamily::F14Flow) {
            // The closing brace command sits at 0xFFFE, far outside the other codes of this
            // family, so a single low and high bound would not fit.
            EXPECT_TRUE((c.code >= 0x0A3D && c.code <= 0x0A80) || c.code == 0xFFFE) << c.name;
            continue;
        }
        if (c.family == CommandFamily::F17Variables) {
            // strcmp at 0x0A5A belongs here although its code lies among the 0x0A families.
            EXPECT_TRUE((c.code >= 0x0B00 && c.code <= 0x0B1C) || c.code == 0x0A5A) << c.name;
            continue;
        }
        bool matched = false;
        for (const Range& r : ranges)
            if (r.family == c.family) {
                matched = true;
                EXPECT_TRUE(c.code >= r.lo && c.code <= r.hi) << c.name << " " << std::hex << c.code;
            }
        // A family with no row in ranges fails here instead of passing unchecked.
        EXPECT_TRUE(matched) << c.name;
    }
    // Indexing the map creates a zero for a family that no command uses, so an empty family shows
    // up as a count mismatch.
    for (const Range& r : ranges) EXPECT_EQ(counts[r.family], r.count) << static_cast<int>(r.family);
    EXPECT_EQ(counts[CommandFamily::F14Flow], 15u);
    // 0x0B00 to 0x0B1C is 29 codes and strcmp makes 30, so with unique codes this count also
    // proves that block has no gaps.
    EXPECT_EQ(counts[CommandFamily::F17Variables], 30u);
    // The whole 0x0D and 0x0F ranges are filled.
    for (uint32_t code = 0x0D00; code <= 0x0D64; ++code) EXPECT_NE(FindCommandByCode(code), nullptr);
    // Goes through the lookup, where the count of 80 above came from walking the table.
    for (uint32_t code = 0x0F00; code <= 0x0F4F; ++code) EXPECT_NE(FindCommandByCode(code), nullptr);
}

}  // namespace
