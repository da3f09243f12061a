// A script engine in the test process: a game definition with a known key, recorded message
// boxes, a fake clock, and helpers to load Seens and run passes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SeenBuilder.h"
#include "commands/Dispatcher.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "debug/CommandLog.h"
#include "debug/DebugConfig.h"
#include "platform/Platform.h"
#include "script/Processes.h"
#include "script/ScriptEngine.h"
#include "script/ScriptGlobals.h"
#include "common/ScriptHooks.h"
#include "script/ScriptThread.h"

// Gives each script test an engine that runs without real time, windows or user input. SetUp puts
// in the fake clock, resets the shared globals and hooks and prepares the engine; a test then adds
// Seens with Load, enters one with Start and moves it on with Step or Passes. The clock counts
// 1000 units a second, so one unit is a millisecond, and it moves only through Sleep and Advance.
// Message boxes go to RecordBox, which keeps them in gBoxes and takes its replies from
// gBoxAnswers.
class FakeClock : public Clock {
public:
    int64_t ReadCounter() override { return now_; }
    int64_t ReadFrequency() override { return 1000; }
    void Sleep(uint32_t ms) override { now_ += ms; }
    void Advance(int64_t ms) { now_ += ms; }

private:
    int64_t now_ = 1000000;
};

struct RecordedBox {
    std::string caption, text;
    uint32_t style;
};

inline std::vector<RecordedBox> gBoxes;
inline std::vector<int> gBoxAnswers;

// Queued answers are used up from the front, whatever the style; with the queue empty the style
// picks the reply. A retry box then gets IDCANCEL, because an endless IDRETRY would keep the error
// box coming back.
inline int RecordBox(std::string_view caption, std::string_view text, uint32_t style) {
    gBoxes.push_back({std::string(caption), std::string(text), style});
    if (!gBoxAnswers.empty()) {
        int a = gBoxAnswers.front();
        gBoxAnswers.erase(gBoxAnswers.begin());
        return a;
    }
    switch (style & 0xF) {
        case MB_YESNO: return (style & MB_DEFBUTTON2) ? IDNO : IDYES;
        case MB_RETRYCANCEL: return IDCANCEL;
        default: return IDOK;
    }
}

constexpr const char* kKey = "ZARN-TEST-KEY";
constexpr const char* kGameCode = "TESTGAME";

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock(&clock_);
        gSystemDat = SystemDat{};
        std::strcpy(gSystemDat.def.title, "Test");
        std::strcpy(gSystemDat.def.keyString, kKey);
        std::strcpy(gSystemDat.def.gameCode, kGameCode);
        gSystemDat.def.diCount = gSystemDat.def.dgCount = gSystemDat.def.dtCount = 20;
        gSystemDat.def.siCount = gSystemDat.def.sgCount = gSystemDat.def.stCount = 20;
        gSystemDat.def.sysModeNo = 7;
        gScriptHooks = ScriptHooks{};
        gScriptHooks.messageBox = RecordBox;
        InstallCommandDispatcher();
        gScriptHooks.postClose = [] {};
        gScriptHooks.cursorRequest = [](uint32_t) {};
        gScriptHooks.showMainWindow = [] {};
        gBoxes.clear();
        gBoxAnswers.clear();
        gDebugMode.store(false);
        gDebugLogSettings = DebugLogSettings{};
        gSystemEvent.store(0);
        gProcPriority.store(0);
        gContinueProc.store(0);
        gMainProcWaiting.store(0);
        gEventHandlerDepth.store(0);
        ResetTraceStates();
        ResetCommandLog();
        PrepareScriptEngine(&engine);
        engine.destroyPauseMs = 0;
    }
    // The engine is destroyed while the clock and the hooks are still in place, and the clock is
    // taken out before clock_, a member of the fixture, ceases to exist.
    void TearDown() override {
        DestroyScriptEngine(&engine);
        ResetCommandLog();
        gDebugMode.store(false);
        gScriptHooks = ScriptHooks{};
        SetClock(nullptr);
    }

    // Builds the image with the same key and game code length that SetUp put into gSystemDat.def,
    // so it passes the key test. Number 12 gets the name "seen0012.sdt".
    SeenEntry* Load(uint16_t number, const SeenBuilder& b) {
        char name[16];
        std::snprintf(name, sizeof name, "seen%04d.sdt", number);
        return AddSeenImage(&engine, number, name, b.Build(kKey, std::strlen(kGameCode)));
    }
    bool Start(uint16_t seen) {
        ScriptContext ctx(engine, 0, gTrace);
        bool ok = JumpToSeen(ctx, seen);
        FreeRetiredProcStates();
        return ok;
    }
    // Runs commands of one process while the others stand still; Passes gives the sub processes
    // their turns too. Both end early once the engine has stopped.
    void Step(int n = 1, uint16_t proc = 0) {
        for (int i = 0; i < n && !engine.stopped.load(); ++i) ExecScriptCommand(engine, proc);
    }
    void Passes(int n) {
        for (int i = 0; i < n && !engine.stopped.load(); ++i) RunScriptPass(engine, false);
    }
    ProcState* Main() { return engine.procs[0].current.get(); }
    int32_t DI(uint32_t i) { return gDI[i]; }
    std::string SI(uint32_t i) { return std::string(FindStrVar(STORE_SI, i)); }
    std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }

    FakeClock clock_;
    ScriptEngine engine;
};
