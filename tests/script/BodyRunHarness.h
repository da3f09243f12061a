// An engine test that runs hand-built Seens command by command through a table of command
// bodies (as the dispatcher would, without its thread), and reads back the recorded boxes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/CommandBodies.h"
#include "commands/CommandTable.h"
#include "script/EngineHarness.h"
#include "script/Readers.h"

class BodyRunTest : public EngineTest {
protected:
    // Runs every command of the code in order (the code is a Seen of its own) through the
    // bodies, at most maxCommands of them; with mustMoveOn a command that leaves the cursor
    // where it started (a rewind) fails the test.
    void RunThroughBodies(SeenBuilder& code, const CommandBodyTable& bodies, int maxCommands, bool mustMoveOn) {
        code.Op(0xFFFF).Op(0xFFFF);
        ++seenNo_;
        ASSERT_NE(Load(seenNo_, code), nullptr);
        ASSERT_TRUE(Start(seenNo_));
        for (int guard = 0; guard < maxCommands; ++guard) {
            ScriptContext ctx(engine, 0, gTrace);
            ctx.commandStart = Main()->cursor;
            ctx.opcode = ReadU16(ctx);
            if (ctx.opcode == 0xFFFF) return;
            const CommandInfo* info = FindCommandByCode(ctx.opcode);
            CommandBody body = bodies.Find(ctx.opcode);
            ASSERT_TRUE(info && body) << "no body for " << ctx.opcode;
            body(ctx, *info);
            ASSERT_FALSE(ctx.fault);
            if (mustMoveOn) {
                ASSERT_NE(Main()->cursor, ctx.commandStart) << "command rewound";
            }
        }
        FAIL() << "the code did not end";
    }
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> t;
        for (const auto& b : gBoxes) t.push_back(b.text);
        return t;
    }

    uint16_t seenNo_ = 0;
};
