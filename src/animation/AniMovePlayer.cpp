// The AniMove player threads: start, barrier, passes, lists, end.
#include "animation/AniMovePlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "effects/EffectProtocol.h"
#include "graphics/CgLoad.h"
#include "graphics/ImageTransform.h"
#include "platform/Platform.h"
#include "script/ScriptRandom.h"

std::atomic<uint8_t> gAniMoveCpuLoad[2];

namespace {

// A look again while the play holds or a batch is staged (neither has a wake-up of its own).
constexpr uint32_t RECHECK_MS = 4;
// The longest block: the quit flag has no wake-up of its own.
constexpr uint32_t MAX_BLOCK_MS = 50;
// Frames stepped in one pass at most; a player further behind starts its timing again from now.
constexpr uint32_t MAX_STEPS_PER_PASS = 4096;

std::atomic<bool (*)()> gSkipRequest{nullptr};

bool SkipRequested() {
    bool (*f)() = gSkipRequest.load();
    return f != nullptr && f();
}

uint32_t ClockMs() { return static_cast<uint32_t>(static_cast<uint64_t>(ReadTimerMsScaled(gAniMoveTimer.get()))); }

// Real milliseconds for ms of the players' clock.
uint32_t RealMsFor(uint32_t ms) {
    PreciseTimer* t = gAniMoveTimer.get();
    double factor = t->tick.speed.load();
    if (t->tick.exempt.load() == 0) factor *= GameSpeedFactor(gGameSpeedLevel.load());
    if (!(factor > 0.0)) factor = 1.0;
    return static_cast<uint32_t>(std::ceil(static_cast<double>(ms) / factor));
}

bool ValidObj(int32_t n) { return n >= 0 && n < gScreen.objCount && gScreen.objs; }

void CopyName(char (&field)[260], const char* name) {
    const size_t n = strnlen(name, sizeof field - 1);
    if (n > 0) std::memmove(field, name, n);
    field[n] = '\0';
}

std::string ListName(const ObjLayer& l, int i) {
    const AniListName& n = l.list[static_cast<size_t>(i)];
    return std::string(n.data(), strnlen(n.data(), n.size()));
}

void SwapListEntries(ObjLayer& l, int i, int j) {
    if (i == j) return;
    std::swap(l.list.Edit(static_cast<size_t>(i)), l.list.Edit(static_cast<size_t>(j)));
    std::swap(l.listRepeats.Edit(static_cast<size_t>(i)), l.listRepeats.Edit(static_cast<size_t>(j)));
}

// ---------------------------------------------------------------------------------------
// The player
// ---------------------------------------------------------------------------------------

enum class PlayerPhase : uint8_t { Starting, Barrier, Playing, Ended };

struct PassResult {
    bool ended = false;
    bool again = false;     // run the next pass at once (a due frame was just decoded)
    uint32_t waitMs = 0;    // real milliseconds to block otherwise
};

class Player {
public:
    Player(int32_t objNo, const std::string& path, uint64_t offset, uint32_t size)
        : objNo_(objNo), path_(path), offset_(offset), size_(size) {}

    // Start (under gObjLock, by the starter): the layer and the generation.
    void Claim(int layer) {
        ObjRecord& o = gScreen.objs[objNo_];
        if (layer == 0) {
            onB_ = false;
            track_ = o.layerB.image.HasImage() ? 2 : 0;
        } else {
            onB_ = o.layerB.image.HasImage();
            track_ = onB_ ? 1 : 0;
        }
        ObjLayer& l = Layer();
        l.generations[GEN_PLAYER] = static_cast<uint8_t>(l.generations[GEN_PLAYER] + 1);
        generation_ = l.generations[GEN_PLAYER];
        epoch_ = EffectCommitEpoch();
    }

    void Run();

    std::atomic<PlayerPhase> phase{PlayerPhase::Starting};
    std::atomic<bool> acked{false};
    std::atomic<bool> readable{false};  // its file's table was read
    uint64_t passSeq = 0;   // wake sequence a pass began at (registry mutex)
    uint64_t doneSeq = 0;   // wake sequence of the last finished pass (registry mutex)
    uint64_t epoch() const { return epoch_; }

private:
    ObjRecord& Obj() { return gScreen.objs[objNo_]; }
    ObjLayer& Layer() { return onB_ ? Obj().layerB : Obj().layerA; }
    bool Superseded() { return !ValidObj(objNo_) || Layer().generations[GEN_PLAYER] != generation_; }

    bool ReadFile();
    bool OpenEntry(ObjLayer& l);
    void EndOfFile(ObjLayer& l);
    bool TrackLayer();
    PassResult Pass();
    void Show(ObjLayer& l, uint32_t index);
    void Finish();

    int32_t objNo_;
    std::string path_;
    uint64_t offset_;
    uint32_t size_;
    bool onB_ = false;
    int track_ = 0;            // 0 on A; 1 on B; 2 on A while B holds an image
    uint8_t generation_ = 0;
    uint64_t epoch_ = 0;
    int cpu_ = -1;

    AniMoveHeader hd_;
    uint32_t fileSerial_ = 0;  // changes with each file of a list
    uint32_t next_ = 0;
    uint32_t deadline_ = 0;
    uint32_t held_ = 0;
    uint32_t last_ = 0;
    int32_t repeats_ = 0;

    // The decoded frame and which frame it is.
    CGImage decoded_;
    uint32_t decodedIndex_ = 0, decodedSerial_ = 0;
    bool decodedForWant_ = false;  // decoded because it was due (not ahead)
    // The last frame put, unturned (a re-show turns it again).
    CGImage shown_;
    // The frame that came due and waits to be put.
    bool want_ = false;
    uint32_t wantIndex_ = 0, wantSerial_ = 0;
    bool finishing_ = false;   // the play ended by itself: its last frame is still put
    bool wasStaged_ = false;
    uint64_t stagedEpoch_ = 0;  // commits counted when the player found a batch staged
};

struct Registry {
    std::mutex mutex;
    std::condition_variable wake;   // players wait here; WakeAniMovePlayers
    std::condition_variable done;   // acks, passes and ends
    uint64_t wakeSeq = 0;
    std::vector<std::shared_ptr<Player>> players;
    uint32_t threads = 0;
    bool shuttingDown = false;
};

Registry& Reg() {
    // Never destroyed: player threads may still run while the program's statics are torn down.
    static Registry* r = new Registry;
    return *r;
}

bool Stopping() {
    if (gQuit.load()) return true;
    std::lock_guard<std::mutex> lk(Reg().mutex);
    return Reg().shuttingDown;
}

void NotifyDone() {
    { std::lock_guard<std::mutex> lk(Reg().mutex); }
    Reg().done.notify_all();
}

bool Player::ReadFile() { return ReadAniMoveHeader(path_, offset_, size_, &hd_); }

// The list entry at listIndex becomes the current file (under gObjLock). A file that cannot be
// read leaves the previous table with the new path, so no frame of it decodes.
bool Player::OpenEntry(ObjLayer& l) {
    const std::string name = ListName(l, l.listIndex);
    const ResolvedFile rf = ResolveDataPath(gGroupInArchive[GROUP_ANIMOVE] != 0,
                                            gSystemDat.def.groupNames[GROUP_ANIMOVE], name);
    path_ = rf.path;
    offset_ = rf.offset;
    size_ = rf.size;
    ++fileSerial_;
    AniMoveHeader hd;
    if (!ReadAniMoveHeader(path_, offset_, size_, &hd)) return false;
    hd_ = std::move(hd);
    return true;
}

// The end of the file (under gObjLock, with next_ at the frame count).
void Player::EndOfFile(ObjLayer& l) {
    ++repeats_;
    const bool list = l.list[0][0] != '\0';
    const int32_t allowed = static_cast<int32_t>(l.listRepeats[l.listIndex]);
    auto again = [&] {
        next_ = hd_.loopFrame;
        l.aniMoveLooped = 1;
    };
    if (l.aniMoveMode == 2) {
        if (!list) {
            repeats_ = 0;
            again();
        } else if (repeats_ < allowed) {
            again();
        } else {
            repeats_ = 0;
            l.listIndex = NextAniMoveListEntry(l, ScriptRandomRange);
            OpenEntry(l);
            again();
        }
        return;
    }
    if (!list || l.listMode == 2 || l.listMode == 3) {
        if (list && repeats_ < allowed) {
            again();
        } else {
            repeats_ = 0;
            l.aniMoveMode = 0;
            finishing_ = true;
        }
        return;
    }
    if (repeats_ < allowed) {
        again();
        return;
    }
    repeats_ = 0;
    if (static_cast<int>(l.listIndex) >= std::min(AniMoveListLast(l), ANI_LIST_COUNT - 1)) {
        l.aniMoveMode = 0;
        finishing_ = true;
        return;
    }
    ++l.listIndex;
    OpenEntry(l);
    again();
}

// Layer tracking (under gObjLock); false when the player must end.
bool Player::TrackLayer() {
    ObjRecord& o = Obj();
    if (!o.layerB.image.HasImage()) {
        if (track_ == 1) {
            // The composer moved layer B into layer A at the end of a layer transition.
            // The move carries the generation along.
            onB_ = false;
            track_ = 0;
        } else if (track_ == 2) {
            if (!o.layerA.image.HasImage()) return false;
            track_ = 0;
        }
    } else if (track_ == 0) {
        track_ = 2;
    }
    return true;
}

// Puts the decoded frame, frame `index` of the current file (frameReady 0; under gObjLock).
// The wanted frame is done with when it is the one put.
void Player::Show(ObjLayer& l, uint32_t index) {
    if (index == wantIndex_ && decodedSerial_ == wantSerial_) want_ = false;
    AddObjLayerDirtyRect(l);
    if (!PutAniMoveFrame(l, decoded_)) {
        FreeCGImage(&decoded_);
        return;
    }
    l.aniMoveFrame = index;
    shown_ = std::move(decoded_);
    decoded_ = CGImage{};
    Obj().dirty = 1;
    gScreen.redrawWanted = 1;
    gScreen.aniMoveFrameShown = 1;
    l.aniMoveRefresh = 0;
    l.frameReady = 1;
}

PassResult Player::Pass() {
    PassResult r;
    const uint32_t now = ClockMs();
    CriticalLockGuard lock(gObjLock);
    if (gQuit.load() || Superseded()) return {true, false, 0};
    ObjLayer* l = &Layer();
    if ((l->aniMoveMode == 0 && !finishing_) || hd_.frameCount < 2) return {true, false, 0};
    // Hold: the time passes for no frame.
    if (!finishing_ &&
        (gScreenEffectActive.load() != 0 || (Obj().aniMoveHold == 1 && SkipRequested()))) {
        held_ += now - last_;
        last_ = now;
        r.waitMs = RECHECK_MS;
        return r;
    }
    const int32_t add = l->aniMoveSpeedAdd;
    const double speed = l->aniMoveSpeed;
    const bool staged = gScreen.batchOpen.load() == 1 && gScreen.frameOrdered.load() == 0;
    if (!staged) {
        if (!TrackLayer()) return {true, false, 0};
        l = &Layer();
        // Due frames: only the latest of them is shown.
        uint32_t steps = 0;
        while (!finishing_ && static_cast<int32_t>((now - held_) - deadline_) > 0 && l->aniMoveMode != 0) {
            if (++steps > MAX_STEPS_PER_PASS) {
                deadline_ = now - held_;
                break;
            }
            if (next_ >= hd_.frameCount) {
                EndOfFile(*l);
                continue;
            }
            deadline_ += AniMoveFrameTimeMs(hd_.table[next_].displayMs, add, speed);
            want_ = true;
            wantIndex_ = next_;
            wantSerial_ = fileSerial_;
            if (l->list[l->listIndex][0] != '\0') CopyName(l->aniMoveFile, ListName(*l, l->listIndex).c_str());
            ++next_;
            if (next_ >= hd_.frameCount) EndOfFile(*l);
        }
        if (want_ && decoded_.HasImage()) {
            const bool sameFile = decodedSerial_ == wantSerial_;
            const bool exact = sameFile && decodedIndex_ == wantIndex_;
            // A frame decoded because it was due, overtaken by later ones while it decoded, is
            // still shown (with its own index): a decoder slower than the frames shows every
            // frame it decodes instead of none. One decoded ahead and overtaken before it was
            // due is dropped.
            const bool overtaken = !exact && sameFile && decodedForWant_ && decodedIndex_ < wantIndex_;
            if (!exact && !overtaken && !(decodedSerial_ == fileSerial_ && decodedIndex_ == next_))
                FreeCGImage(&decoded_);
            else if ((exact || overtaken) && l->frameReady == 0)
                Show(*l, decodedIndex_);
        }
    }
    // Re-show: the frame shown, turned by the layer's current transform.
    if (!staged && l->frameReady == 0 && l->aniMoveRefresh != 0 && shown_.HasImage()) {
        AddObjLayerDirtyRect(*l);
        if (PutAniMoveFrame(*l, shown_)) {
            Obj().dirty = 1;
            gScreen.redrawWanted = 1;
            l->frameReady = 1;
        }
        l->aniMoveRefresh = 0;
    }
    last_ = now;
    if (finishing_ && !want_) return {true, false, 0};

    // What to decode: the due frame, else the current frame for a re-show, else the next one.
    uint32_t index = 0, serial = fileSerial_;
    bool decode = false;
    // A decoded frame that waits for the composer to be put (the due one, or one overtaken while
    // it decoded) is not decoded over.
    const bool decodedWaits = decoded_.HasImage() && decodedSerial_ == wantSerial_ &&
                              (decodedIndex_ == wantIndex_ || (decodedForWant_ && decodedIndex_ < wantIndex_));
    if (want_ && !decodedWaits) {
        if (wantSerial_ == fileSerial_) {
            index = wantIndex_;
            decode = true;
        } else {
            want_ = false;  // its file has been replaced by the next list entry
        }
    } else if (!staged && l->aniMoveRefresh != 0 && !shown_.HasImage()) {
        index = l->aniMoveFrame;
        decode = true;
    } else if (!want_ && !decoded_.HasImage() && next_ < hd_.frameCount) {
        index = next_;
        decode = true;
    }
    if (decode && index >= hd_.frameCount) decode = false;
    const bool refreshDecode = decode && !want_ && l->aniMoveRefresh != 0 && !shown_.HasImage() && !staged;
    const std::string path = path_;
    const AniMoveFrameEntry entry = decode ? hd_.table[index] : AniMoveFrameEntry{};
    const uint64_t dataStart = hd_.dataStart;
    const bool waitingShow = want_;
    // When to look next: at the next deadline; soon while a batch is staged or the last frame
    // of a finished play waits for the composer.
    const int32_t left = static_cast<int32_t>(deadline_ - (now - held_)) + 1;
    r.waitMs = (finishing_ && want_) ? RECHECK_MS : RealMsFor(static_cast<uint32_t>(std::max<int32_t>(left, 1)));
    if (staged) {
        // Staging ends with a commit, which wakes the players; after it the composer's frame
        // ends the batch, which has no wake-up: look again soon.
        const uint64_t epoch = EffectCommitEpoch();
        if (!wasStaged_) stagedEpoch_ = epoch;
        r.waitMs = epoch == stagedEpoch_ ? MAX_BLOCK_MS : RECHECK_MS;
    }
    wasStaged_ = staged;
    if (!decode) return r;

    LeaveCriticalLock(&gObjLock);
    CGImage frame;
    const bool ok = entry.size != 0 && LoadCgFromFileAny(&frame, path, dataStart + entry.offset, entry.size) &&
                    frame.HasImage();
    EnterCriticalLock(&gObjLock);
    if (Superseded()) return {true, false, 0};
    if (!ok) {
        FreeCGImage(&frame);
        // A frame that cannot be decoded is skipped (a due one), or tried again when it is due.
        if (waitingShow && want_ && wantIndex_ == index && wantSerial_ == serial) want_ = false;
        if (finishing_ && !want_) return {true, false, 0};
        return r;
    }
    if (refreshDecode) {
        shown_ = std::move(frame);
        r.again = true;
        return r;
    }
    FreeCGImage(&decoded_);
    decoded_ = std::move(frame);
    decodedIndex_ = index;
    decodedSerial_ = serial;
    decodedForWant_ = waitingShow;
    // A due frame goes in at once.
    if (waitingShow) r.again = true;
    return r;
}

void Player::Finish() {
    {
        CriticalLockGuard lock(gObjLock);
        FreeCGImage(&decoded_);
        FreeCGImage(&shown_);
        if (gScreen.gameWidth != 0 && gScreen.gameHeight != 0)
            AddDirtyRect(MakeRect(0, 0, static_cast<int32_t>(gScreen.gameWidth), static_cast<int32_t>(gScreen.gameHeight)));
        hd_ = AniMoveHeader{};
    }
    if (cpu_ >= 0) {
        std::lock_guard<std::mutex> lk(Reg().mutex);
        if (gAniMoveCpuLoad[cpu_].load() != 0) gAniMoveCpuLoad[cpu_].fetch_sub(1);
    }
}

void Player::Run() {
    Registry& reg = Reg();
    // 1. The file's table, then the acknowledgement of the start (which needs no scene lock, so
    // a starter that holds one is not held up).
    bool ok = ReadFile();
    readable = ok;
    acked = true;
    NotifyDone();
    if (ok) {
        // 2. The frame after the one shown, decoded ahead.
        CriticalLockGuard lock(gObjLock);
        if (Superseded()) {
            ok = false;
        } else {
            ObjLayer& l = Layer();
            next_ = l.aniMoveFrame + 1;
            if (next_ >= hd_.frameCount && l.aniMoveMode == 2 && hd_.frameCount > 1) {
                next_ = hd_.loopFrame;
                l.aniMoveLooped = 1;
            }
            // A play once of a single frame has nothing to play: it ends as played, so a wait
            // for its end ends too.
            if (hd_.frameCount < 2 && l.aniMoveMode != 2) l.aniMoveMode = 0;
        }
    }
    if (ok && next_ < hd_.frameCount) {
        CGImage frame;
        const AniMoveFrameEntry e = hd_.table[next_];
        if (e.size != 0 && LoadCgFromFileAny(&frame, path_, hd_.dataStart + e.offset, e.size) && frame.HasImage()) {
            decoded_ = std::move(frame);
            decodedIndex_ = next_;
            decodedSerial_ = fileSerial_;
        }
    }
    phase = PlayerPhase::Barrier;
    NotifyDone();
    // 3. The start barrier: the commit of the batch the player was started in.
    while (ok) {
        if (Stopping()) {
            ok = false;
            break;
        }
        {
            CriticalLockGuard lock(gObjLock);
            if (Superseded()) {
                ok = false;
                break;
            }
        }
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lk(reg.mutex);
            seen = reg.wakeSeq;
        }
        if (gAnimGo.load() != 0 || EffectCommitEpoch() > epoch_) break;
        // A commit wakes the players (CommitHook), and so does every start.
        std::unique_lock<std::mutex> lk(reg.mutex);
        doneSeq = seen;
        reg.done.notify_all();
        reg.wake.wait_for(lk, std::chrono::milliseconds(MAX_BLOCK_MS),
                          [&] { return reg.wakeSeq != seen || reg.shuttingDown || gQuit.load() != 0; });
    }
    if (ok) {
        // 4. Placement and the start of the timing.
        CriticalLockGuard lock(gObjLock);
        if (track_ == 0 && Obj().layerB.image.HasImage()) track_ = 2;
        const uint32_t cpus = gCpuCount;
        if (cpus >= 4) {
            std::lock_guard<std::mutex> lk(reg.mutex);
            cpu_ = 0;
            for (uint32_t c = 1; c <= 254; ++c) {
                if (gAniMoveCpuLoad[0].load() < c) { cpu_ = 0; break; }
                if (gAniMoveCpuLoad[1].load() < c) { cpu_ = 1; break; }
            }
            gAniMoveCpuLoad[cpu_].fetch_add(1);
            SetCurrentThreadAffinity(1u << cpu_);
        } else if (cpus >= 1) {
            SetCurrentThreadAffinity(1u);
        }
        SetCurrentThreadPriority(ThreadPriority::Idle);
        deadline_ = ClockMs();
        held_ = 0;
        last_ = deadline_;
        repeats_ = 0;
        phase = PlayerPhase::Playing;
    }
    // The passes.
    while (ok) {
        {
            std::lock_guard<std::mutex> lk(reg.mutex);
            passSeq = reg.wakeSeq;
        }
        PassResult r = Pass();
        if (r.ended || Stopping()) break;
        if (r.again) continue;
        std::unique_lock<std::mutex> lk(reg.mutex);
        doneSeq = passSeq;
        reg.done.notify_all();
        const uint64_t seen = passSeq;
        reg.wake.wait_for(lk, std::chrono::milliseconds(std::clamp<uint32_t>(r.waitMs, 1, MAX_BLOCK_MS)),
                          [&] { return reg.wakeSeq != seen || reg.shuttingDown || gQuit.load() != 0; });
    }
    Finish();
}

void RunAniMoveThread(std::shared_ptr<Player> p) {
    pthread_setname_np(pthread_self(), "animove");
    p->Run();
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lk(reg.mutex);
    p->phase = PlayerPhase::Ended;
    reg.players.erase(std::remove(reg.players.begin(), reg.players.end(), p), reg.players.end());
    --reg.threads;
    gLiveThreads.fetch_sub(1);
    reg.done.notify_all();
}

void StartHook(int32_t objNo, int layer, const std::string& path, uint64_t offset, uint32_t size) {
    StartAniMovePlayer(objNo, layer, path, offset, size);
}

// The scene commit's hook: the effect workers' commit first, then the players at their barrier.
std::atomic<void (*)(uint32_t)> gChainedCommitHook{nullptr};

void CommitHook(uint32_t startMs) {
    if (void (*h)(uint32_t) = gChainedCommitHook.load()) h(startMs);
    WakeAniMovePlayers();
}

}  // namespace

bool StartAniMovePlayer(int32_t objNo, int layer, const std::string& path, uint64_t offset, uint32_t size) {
    auto p = std::make_shared<Player>(objNo, path, offset, size);
    {
        CriticalLockGuard lock(gObjLock);
        if (!ValidObj(objNo)) return false;
        p->Claim(layer);
    }
    // An older player of the layer looks at once and ends.
    WakeAniMovePlayers();
    Registry& reg = Reg();
    {
        std::lock_guard<std::mutex> lk(reg.mutex);
        reg.players.push_back(p);
        ++reg.threads;
    }
    gLiveThreads.fetch_add(1);
    try {
        std::thread(RunAniMoveThread, p).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lk(reg.mutex);
        reg.players.erase(std::remove(reg.players.begin(), reg.players.end(), p), reg.players.end());
        --reg.threads;
        gLiveThreads.fetch_sub(1);
        return false;
    }
    // The acknowledgement: the player has its file's table (the bound only guards against a
    // thread that never runs).
    std::unique_lock<std::mutex> lk(reg.mutex);
    reg.done.wait_for(lk, std::chrono::seconds(10), [&] { return p->acked.load() || p->phase.load() == PlayerPhase::Ended; });
    return p->acked.load() && p->readable.load();
}

void InstallAniMovePlayers(bool (*skipRequest)()) {
    gSkipRequest = skipRequest;
    gAniMoveStartHook = StartHook;
    if (gEffectBatchCommitHook != CommitHook) {
        gChainedCommitHook = gEffectBatchCommitHook;
        gEffectBatchCommitHook = CommitHook;
    }
}

void WakeAniMovePlayers() {
    Registry& reg = Reg();
    {
        std::lock_guard<std::mutex> lk(reg.mutex);
        ++reg.wakeSeq;
    }
    reg.wake.notify_all();
}

size_t AniMovePlayerCount() {
    std::lock_guard<std::mutex> lk(Reg().mutex);
    return Reg().players.size();
}

bool SettleAniMovePlayers(uint32_t boundMs) {
    Registry& reg = Reg();
    std::unique_lock<std::mutex> lk(reg.mutex);
    const uint64_t seq = ++reg.wakeSeq;
    reg.wake.notify_all();
    return reg.done.wait_for(lk, std::chrono::milliseconds(boundMs), [&] {
        for (const auto& p : reg.players) {
            const PlayerPhase ph = p->phase.load();
            if (ph == PlayerPhase::Ended) continue;
            if (ph == PlayerPhase::Starting) return false;
            if (ph == PlayerPhase::Barrier) {
                // Waiting for a commit that has not come, after a look since the wake-up.
                if (gAnimGo.load() == 0 && EffectCommitEpoch() <= p->epoch() && p->doneSeq >= seq) continue;
                return false;
            }
            if (p->doneSeq < seq) return false;
        }
        return true;
    });
}

bool ShutDownAniMovePlayers(uint32_t boundMs) {
    Registry& reg = Reg();
    std::unique_lock<std::mutex> lk(reg.mutex);
    reg.shuttingDown = true;
    ++reg.wakeSeq;
    reg.wake.notify_all();
    const bool all = reg.done.wait_for(lk, std::chrono::milliseconds(boundMs), [&] { return reg.threads == 0; });
    reg.shuttingDown = false;
    return all;
}

// ---------------------------------------------------------------------------------------
// Frame times, lists and frames
// ---------------------------------------------------------------------------------------

uint32_t AniMoveFrameTimeMs(uint32_t fileMs, int32_t add, double speed) {
    const int64_t sum = static_cast<int64_t>(fileMs) + add;
    const double base = sum <= 0 ? 1.0 : static_cast<double>(std::min<int64_t>(sum, UINT32_MAX));
    if (!(speed > 0.0) || !std::isfinite(speed)) speed = 1.0;
    const double t = std::trunc(base / speed);
    if (t < 1.0) return 1;
    if (t >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(t);
}

int AniMoveListLast(const ObjLayer& layer) {
    int n = 0;
    while (n < ANI_LIST_COUNT && layer.list[static_cast<size_t>(n)][0] != '\0') ++n;
    return n - 1;
}

uint8_t NextAniMoveListEntry(ObjLayer& l, AniMovePick pick) {
    const int last = std::max(AniMoveListLast(l), 0);
    const int cur = l.listIndex;
    switch (l.listMode) {
        case 0: return static_cast<uint8_t>(cur + 1 > last ? 0 : cur + 1);
        case 1: return static_cast<uint8_t>(cur + 1 > last ? (last == 0 ? 0 : 1) : cur + 1);
        case 2: {
            int j = pick(0, last);
            while (last > 0 && j == cur) j = pick(0, last);
            return static_cast<uint8_t>(j);
        }
        case 3: {
            const int lo = last == 0 ? 0 : 1;
            int j = pick(lo, last);
            while (lo != last && j == cur) j = pick(lo, last);
            return static_cast<uint8_t>(j);
        }
        case 4: {
            if (cur + 1 <= last) return static_cast<uint8_t>(cur + 1);
            for (int i = 0; i <= last; ++i) {
                const int lo = i == 0 ? 0 : 1;
                int j = pick(lo, last);
                while (lo != last && i == 0 && j == last) j = pick(lo, last);
                SwapListEntries(l, i, j);
            }
            return 0;
        }
        case 5: {
            if (cur + 1 <= last) return static_cast<uint8_t>(cur + 1);
            if (last < 1) return 0;
            for (int i = 1; i <= last; ++i) {
                const int lo = i == 1 ? 1 : 2;
                int j = pick(lo, last);
                while (lo != last && i == 1 && j == last) j = pick(lo, last);
                SwapListEntries(l, i, j);
            }
            return 1;
        }
        default: return static_cast<uint8_t>(cur);
    }
}

void ShuffleNewAniMoveList(ObjLayer& l, AniMovePick pick) {
    const int last = AniMoveListLast(l);
    if (last < 1) return;
    for (int i = 1; i <= last; ++i) SwapListEntries(l, i, pick(1, last));
}

int32_t AniMoveFrameWidth(const CGImage& frame) {
    return frame.HasImage() ? static_cast<int32_t>(frame.header->offsetX) + frame.header->width : 0;
}

int32_t AniMoveFrameHeight(const CGImage& frame) {
    return frame.HasImage() ? static_cast<int32_t>(frame.header->offsetY) + frame.header->height : 0;
}

bool PutAniMoveFrame(ObjLayer& layer, const CGImage& frame) {
    if (!frame.HasImage()) return false;
    const int32_t w = AniMoveFrameWidth(frame), h = AniMoveFrameHeight(frame);
    const int32_t* t = layer.aniMoveTrans;
    const bool whole = t[0] == 0 && t[1] == 0 && t[2] == w && t[3] == h;
    if (whole || !frame.IsStream()) {
        FreeCGImage(&layer.image);
        layer.image = frame;
        return true;
    }
    CGImage source = frame;
    const double angle = layer.aniMoveTransAngle;
    if (std::fmod(std::trunc(angle), 360.0) != 0.0 && !source.HasMask()) EnsureCgbMask(&source);
    CGImage turned;
    if (!RotateIntoCGBuffer(&turned, source, nullptr, nullptr, w, h, t[0], t[1], t[2], t[3], angle,
                            layer.aniMoveInterpolation))
        return false;
    FreeCGImage(&layer.image);
    layer.image = std::move(turned);
    return true;
}
