// The interpreter's speed: commands per second of a tight loop of arithmetic and jumps in one
// process, a pass over 255 live sub processes, and a plain C++ loop doing the same arithmetic.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchSeen.h"
#include "commands/Dispatcher.h"
#include "common/KeyScheme.h"
#include "common/SystemDat.h"
#include "script/Processes.h"
#include "script/ScriptEngine.h"
#include "common/ScriptHooks.h"
#include "script/ScriptThread.h"

namespace {

using bench::BenchEngine;

// A Seen with one label "top" at code offset 0 and the given code.
std::vector<uint8_t> MakeSeen(const std::vector<uint8_t>& code) { return bench::MakeSeenImage({"top"}, code); }

struct Code {
    std::vector<uint8_t> b;
    Code& U8(uint8_t v) { b.push_back(v); return *this; }
    Code& U16(uint16_t v) { U8(v & 0xFF); return U8(v >> 8); }
    Code& U32(uint32_t v) { U16(v & 0xFFFF); return U16(v >> 16); }
    Code& Var(uint8_t tag, uint32_t i) { U8(tag); return U32(i); }
    Code& Int(int32_t v) { U8(0); return U32(static_cast<uint32_t>(v)); }
};

// top: DI[n] = DI[n] + 1; DI[n+1] = DI[n] * 3 & 255; GOTO top   (3 commands per round)
std::vector<uint8_t> LoopCode(uint32_t n) {
    Code c;
    c.U16(0x0B08).Var(1, n).Var(1, n).Int(1);
    c.U16(0x0B10).Var(1, n + 1).U8(0).Var(1, n).U8(3).U8(0).Int(3).U8(6).U8(0).Int(255).U8(0);
    c.U16(0x0A42).U32(4);  // the label's offset field lies 4 bytes into the table
    return c.b;
}

void BM_TightLoopOneProcess(benchmark::State& state) {
    BenchEngine be(1024);
    AddSeenImage(&be.engine, 1, "seen0001.sdt", MakeSeen(LoopCode(0)));
    ScriptContext ctx(be.engine, 0, gTrace);
    JumpToSeen(ctx, 1);
    for (auto _ : state) ExecScriptCommand(be.engine, 0);
    state.SetItemsProcessed(state.iterations());
    if (be.engine.stopped.load()) state.SkipWithError("the engine stopped");
}
BENCHMARK(BM_TightLoopOneProcess);

void BM_PassOver255SubProcesses(benchmark::State& state) {
    BenchEngine be(1024);
    for (uint16_t p = 0; p < SCRIPT_PROC_COUNT; ++p)
        AddSeenImage(&be.engine, static_cast<uint16_t>(p + 1), "seen.sdt", MakeSeen(LoopCode(p * 2)));
    ScriptContext ctx(be.engine, 0, gTrace);
    JumpToSeen(ctx, 1);
    for (int p = 1; p < SCRIPT_PROC_COUNT; ++p) StartSubProc(ctx, p, static_cast<uint16_t>(p + 1), {}, false);
    FreeRetiredProcStates();
    for (auto _ : state) RunScriptPass(be.engine, false);
    state.SetItemsProcessed(state.iterations() * SCRIPT_PROC_COUNT);
    if (be.engine.stopped.load()) state.SkipWithError("the engine stopped");
}
BENCHMARK(BM_PassOver255SubProcesses);

// The yardstick: the same arithmetic, one "command" per step, in plain C++.
void BM_PlainLoop(benchmark::State& state) {
    std::vector<int32_t> di(1024, 0);
    int step = 0;
    for (auto _ : state) {
        switch (step) {
            case 0: di[0] = di[0] + 1; break;
            case 1: di[1] = static_cast<int32_t>(static_cast<double>(di[0]) * 3) & 255; break;
            default: break;
        }
        step = (step + 1) % 3;
        benchmark::DoNotOptimize(di.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainLoop);

}  // namespace

BENCHMARK_MAIN();
