// The cell animation player (see CellAnime.h).
#include "graphics/CellAnime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/CriticalLock.h"
#include "common/PreciseTimer.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "common/WakeSignal.h"
#include "graphics/ImageTransform.h"
#include "platform/Platform.h"

namespace {

// What a player waits for between passes when it has no cell deadline: the next frame (or a
// wake-up). The bound (also on long cell waits) lets it see the quit flag, which nobody
// signals to it, within a quarter of a second.
constexpr uint32_t EVENT_WAIT_BOUND_MS = 250;

enum class TrackState : uint8_t { OnA = 0, OnB = 1, OnAWhileB = 2 };

struct CellPlayer {
    int32_t objNo = 0;
    TrackState state = TrackState::OnA;
    uint8_t generation = 0;
    uint32_t t = 0;          // when the current cell started (gAnimTimer ms)
    bool pastBarrier = false;
    bool ended = false;
};

struct PassResult {
    bool ended = false;
    uint32_t waitMs = EVENT_WAIT_BOUND_MS;  // in gAnimTimer ms
    bool deadline = false;                  // waitMs is a cell deadline, not an event wait
};

struct PlayerRegistry {
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t liveThreads = 0;
    uint64_t passes = 0;
    std::vector<std::shared_ptr<CellPlayer>> stepped;  // threads off
    std::atomic<bool> threads{true};
    std::atomic<bool> shuttingDown{false};
    std::atomic<size_t> players{0};
};

PlayerRegistry& Registry() {
    static PlayerRegistry& r = *new PlayerRegistry;  // never destroyed: threads may end at exit
    return r;
}

// Players waiting for their cell deadline block on the first, players waiting for a frame (the
// barrier, a hold, a staged batch) on the second; wake-ups go to both, frames only to the second,
// so a frame of other changes does not wake the players that are only timing a cell.
WakeSignal& DeadlineSignal() {
    static WakeSignal& s = *new WakeSignal;
    return s;
}
WakeSignal& FrameSignal() {
    static WakeSignal& s = *new WakeSignal;
    return s;
}
void NotifyBoth() {
    DeadlineSignal().Notify();
    FrameSignal().Notify();
}

uint32_t NowMs() { return static_cast<uint32_t>(static_cast<uint64_t>(ReadTimerMsScaled(gAnimTimer.get()))); }

ObjLayer& TrackedLayer(ObjRecord& o, const CellPlayer& p) { return p.state == TrackState::OnB ? o.layerB : o.layerA; }

bool HeldHidden(const ObjRecord& o) { return o.shown == 0 && o.shownRequested == 0 && o.shownBefore == 0; }

// The player's end tests on its layer (caller holds gObjLock).
bool MustEnd(ObjRecord& o, const CellPlayer& p) {
    if (gQuit.load() != 0 || Registry().shuttingDown.load()) return true;
    const ObjLayer& l = TrackedLayer(o, p);
    return l.aniPlayMode == 0 || l.cellCount == 0 || l.generations[GEN_PLAYER] != p.generation;
}

// The cell shown next: the layer shares the buffer's image, or owns a rotated copy of it.
void ShowCell(ObjRecord& o, ObjLayer& l) {
    AddObjLayerDirtyRect(l);
    if (l.baseImage.HasImage()) {
        // A shared buffer image only loses this reference; an own one is freed with it.
        FreeCGImage(&l.baseImage);
        l.baseCgbNo = -1;
    }
    ClearObjLayerImages(&l);
    const AniCell c = GetAniCell(l, l.cell);
    l.cgbNo = static_cast<int16_t>(c.cgbNo);
    if (c.cgbNo < gScreen.cgbs.size()) LinkCGImage(&l.image, gScreen.cgbs[c.cgbNo].image);
    if (l.spin != 0.0) {
        l.baseImage = l.image;
        l.baseCgbNo = static_cast<int16_t>(c.cgbNo);
        l.cgbNo = -2;
        l.image = CGImage{};
        if (l.baseImage.HasImage()) RotateImage(l.baseImage, &l.image, static_cast<int32_t>(l.spin));
    }
    o.dirty = 1;
    gScreen.batchOpen = 1;
    gScreen.redrawWanted = 0;
    gScreen.composeNow = 1;
}

// One pass of a player. The returned wait is in gAnimTimer ms.
PassResult RunPass(CellPlayer& p) {
    PassResult r;
    CriticalLockGuard lock(gObjLock);
    if (!gScreen.tablesReady || p.objNo < 0 || p.objNo >= gScreen.objCount) {
        r.ended = true;
        return r;
    }
    ObjRecord& o = gScreen.objs[p.objNo];
    // The composer made layer B current: B's image and table moved into layer A (which then
    // carries this player's generation), and layer B was left without them.
    if (p.state == TrackState::OnB && !o.layerB.image.HasImage() &&
        o.layerB.generations[GEN_PLAYER] == p.generation && o.layerA.generations[GEN_PLAYER] == p.generation)
        p.state = TrackState::OnA;
    if (MustEnd(o, p)) {
        r.ended = true;
        return r;
    }
    if (!p.pastBarrier) {
        if (gAnimGo.load() == 0) return r;
        p.pastBarrier = true;
        if (p.state == TrackState::OnA && o.layerB.image.HasImage()) p.state = TrackState::OnAWhileB;
        p.t = NowMs();
    }
    // Hold: the current cell's time starts again when the hold ends.
    if (HeldHidden(o) || HookScreenEffectActive()) {
        p.t = NowMs();
        return r;
    }
    const uint32_t now = NowMs();
    {
        const ObjLayer& l = TrackedLayer(o, p);
        const uint32_t wait = GetAniCell(l, l.cell).waitMs;
        if (!(wait < now - p.t)) {
            r.waitMs = wait - (now - p.t) + 1;
            r.deadline = true;
            return r;
        }
    }
    if (gScreen.batchOpen.load() == 1 && gScreen.frameOrdered.load() == 0) return r;
    // Layer tracking.
    if (!o.layerB.image.HasImage()) {
        if (p.state == TrackState::OnAWhileB) {
            r.ended = true;
            return r;
        }
        if (p.state == TrackState::OnB) p.state = TrackState::OnA;  // the composer moved B into A
    } else if (p.state == TrackState::OnA) {
        p.state = TrackState::OnAWhileB;
    }
    ObjLayer& l = TrackedLayer(o, p);
    if (MustEnd(o, p)) {
        r.ended = true;
        return r;
    }
    // Advance: at most one whole cycle and one cell.
    const uint32_t steps = uint32_t{l.cellCount} + 1;
    bool skipStep = false;
    for (uint32_t s = 0; s < steps; ++s) {
        const uint32_t wait = GetAniCell(l, l.cell).waitMs;
        if (!skipStep) {
            if (!(wait < now - p.t)) break;
            p.t += wait;
        }
        // A cell left out after the wrap takes no time (its wait is not added), so the time of
        // the cells after it is not moved past the present.
        ++l.cell;
        if (l.cell >= l.cellCount) {
            if (l.aniPlayMode == 1) {
                // Play once: the last cell stays shown, cell stays one past it.
                l.aniPlayMode = 0;
                l.wrapped = 0;
                r.ended = true;
                return r;
            }
            l.wrapped = 1;
            l.cell = 0;
        }
        skipStep = l.wrapped == 1 && GetAniCell(l, l.cell).skipOnRepeat == 1;
        if (!skipStep && !(GetAniCell(l, l.cell).waitMs < now - p.t)) break;
    }
    ShowCell(o, l);
    const uint32_t nextWait = GetAniCell(l, l.cell).waitMs;
    const uint32_t spent = now - p.t;
    r.waitMs = nextWait >= spent ? nextWait - spent + 1 : 1;
    r.deadline = true;
    return r;
}

void CountPass() {
    PlayerRegistry& reg = Registry();
    std::lock_guard<std::mutex> lk(reg.mutex);
    ++reg.passes;
    reg.changed.notify_all();
}

// Real milliseconds of a wait measured on gAnimTimer (the game speed makes its steps longer).
uint32_t RealWaitMs(uint32_t timerMs) {
    const double factor = IsTimerStarted(gAnimTimer.get()) && gAnimTimer->tick.exempt.load() == 0
                              ? GameSpeedFactor(gGameSpeedLevel.load())
                              : 1.0;
    const double ms = static_cast<double>(timerMs) / std::max(factor, 1.0);
    return static_cast<uint32_t>(std::clamp(ms, 1.0, 60000.0));
}

void RunAniPlayThread(std::shared_ptr<CellPlayer> p) {
    const uint32_t mask = [] {
        const uint32_t n = std::min<uint32_t>(gCpuCount, 32);
        if (n < 2) return 0u;
        const uint64_t all = n >= 32 ? 0xFFFFFFFFull : ((1ull << n) - 1);
        return static_cast<uint32_t>(n >= 4 ? (all & ~3ull) : (all & ~1ull));
    }();
    if (mask != 0) SetCurrentThreadAffinity(mask);
    for (;;) {
        const uint64_t deadlineTicket = DeadlineSignal().Ticket();
        const uint64_t frameTicket = FrameSignal().Ticket();
        const PassResult r = RunPass(*p);
        CountPass();
        if (r.ended) break;
        if (r.deadline)
            DeadlineSignal().WaitFor(deadlineTicket, std::min(RealWaitMs(r.waitMs), EVENT_WAIT_BOUND_MS));
        else
            FrameSignal().WaitFor(frameTicket, EVENT_WAIT_BOUND_MS);
    }
    p->ended = true;
    p.reset();
    PlayerRegistry& reg = Registry();
    reg.players.fetch_sub(1);
    gLiveThreads.fetch_sub(1);
    std::lock_guard<std::mutex> lk(reg.mutex);
    --reg.liveThreads;
    reg.changed.notify_all();
}

}  // namespace

AniCell GetAniCell(const ObjLayer& layer, uint32_t i) {
    if (i >= layer.cellCount || i >= static_cast<uint32_t>(ANI_CELL_COUNT)) return AniCell{};
    return layer.cells[i];
}

bool StartAniPlayer(int32_t objNo) {
    if (objNo < 0 || objNo >= gScreen.objCount) return false;
    ObjRecord& o = gScreen.objs[objNo];
    auto p = std::make_shared<CellPlayer>();
    p->objNo = objNo;
    p->state = o.layerB.image.HasImage() ? TrackState::OnB : TrackState::OnA;
    ObjLayer& l = TrackedLayer(o, *p);
    p->generation = ++l.generations[GEN_PLAYER];
    PlayerRegistry& reg = Registry();
    if (!reg.threads.load()) {
        reg.players.fetch_add(1);
        std::lock_guard<std::mutex> lk(reg.mutex);
        reg.stepped.push_back(std::move(p));
        return true;
    }
    gLiveThreads.fetch_add(1);
    reg.players.fetch_add(1);
    {
        std::lock_guard<std::mutex> lk(reg.mutex);
        ++reg.liveThreads;
    }
    try {
        std::thread(RunAniPlayThread, p).detach();
    } catch (const std::system_error&) {
        reg.players.fetch_sub(1);
        gLiveThreads.fetch_sub(1);
        std::lock_guard<std::mutex> lk(reg.mutex);
        --reg.liveThreads;
        reg.changed.notify_all();
        return false;
    }
    // A newer player of the layer ends the older one at once instead of at its deadline.
    NotifyBoth();
    return true;
}

void WakeCellPlayers() { NotifyBoth(); }
void NotifyCellPlayersFrame() { FrameSignal().Notify(); }

size_t CellPlayerCount() { return Registry().players.load(); }

uint64_t CellPlayerPasses() {
    PlayerRegistry& reg = Registry();
    std::lock_guard<std::mutex> lk(reg.mutex);
    return reg.passes;
}

bool WaitCellPlayerPasses(uint64_t after, uint32_t boundMs) {
    PlayerRegistry& reg = Registry();
    std::unique_lock<std::mutex> lk(reg.mutex);
    return reg.changed.wait_for(lk, std::chrono::milliseconds(boundMs), [&] { return reg.passes > after; });
}

bool ShutDownCellPlayers(uint32_t boundMs) {
    PlayerRegistry& reg = Registry();
    reg.shuttingDown = true;
    NotifyBoth();
    bool done;
    {
        std::unique_lock<std::mutex> lk(reg.mutex);
        done = reg.changed.wait_for(lk, std::chrono::milliseconds(boundMs), [&] { return reg.liveThreads == 0; });
        reg.players.fetch_sub(std::min(reg.players.load(), reg.stepped.size()));
        reg.stepped.clear();
    }
    reg.shuttingDown = false;
    return done;
}

void SetCellPlayerThreads(bool threads) { Registry().threads = threads; }

size_t StepCellPlayers() {
    PlayerRegistry& reg = Registry();
    std::vector<std::shared_ptr<CellPlayer>> players;
    {
        std::lock_guard<std::mutex> lk(reg.mutex);
        players = reg.stepped;
    }
    size_t running = 0;
    for (auto& p : players) {
        if (p->ended) continue;
        if (RunPass(*p).ended) {
            p->ended = true;
            reg.players.fetch_sub(1);
        } else {
            ++running;
        }
        CountPass();
    }
    std::lock_guard<std::mutex> lk(reg.mutex);
    auto& s = reg.stepped;
    s.erase(std::remove_if(s.begin(), s.end(), [](const auto& p) { return p->ended; }), s.end());
    return running;
}
