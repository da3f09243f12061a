// AniMove commands: play an AniMove file or a list of them on an object (frame 0 loaded here,
// the rest by the object's player, animation/AniMovePlayer.h), change a running play (loop,
// speed, transform, skip hold), stop it, query it, wait for its end, pause and resume it.
// The bodies read every operand first, report their errors after gObjLock is let go, and start
// players outside the lock.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "animation/AniMovePlayer.h"
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "common/ScriptHooks.h"
#include "common/SystemDat.h"
#include "graphics/CgLoad.h"
#include "graphics/ImageTransform.h"
#include "graphics/Scene.h"
#include "platform/Platform.h"
#include "script/Readers.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"
#include "script/ScriptRandom.h"

namespace {

// Texts with %s go through FormatCp932 with exactly one C string (a file name); those without go
// through Utf8ToCp932. A change that adds or drops a %s must change the call as well.
constexpr const char* ANIMOVE_LOAD_FAILED = "アニメーションファイルが読み込めません　『%s』";
constexpr const char* ANIMOVE_LIST_OVER = "連結アニメーションファイルの登録数がオーバーしました　『%s』";
constexpr const char* ANIMOVE_LOOP_RANGE = "AniMoveLoop で指定されたLoop設定値が範囲外です";
constexpr const char* ANIMOVE_SKIP_RANGE = "AniMoveSkipONOFF で指定された設定値が範囲外です";

// The source rectangle, angle and quality of a transformed play.
struct PlayTurn {
    int32_t x = 0, y = 0, width = 0, height = 0, angle = 0;
    uint8_t quality = 2;
};

// Each read takes the next operand, so the order of these lines is the operand order of the
// scenario command. Faults are not tested here: the callers look at ctx.fault before they use the
// result. Only the low byte of the quality counts, so 258 gives 2.
PlayTurn ReadPlayTurn(ScriptContext& ctx) {
    PlayTurn t;
    t.x = ReadIntArg(ctx);
    t.y = ReadIntArg(ctx);
    t.width = ReadIntArg(ctx);
    t.height = ReadIntArg(ctx);
    t.angle = ReadIntArg(ctx);
    t.quality = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    return t;
}

// A play list as the scenario gave it: the first ten entries (names cut to the entry's 99
// bytes), and whether more were given.
struct PlayList {
    std::vector<std::pair<uint32_t, std::string>> entries;
    bool over = false;
};

// Takes pairs of repeat count and name until the operands run out, so it has to be the last read
// of a command. A pair whose reading faults is not stored.
PlayList ReadPlayList(ScriptContext& ctx) {
    PlayList list;
    while (!ctx.fault && HasMoreArgs(ctx)) {
        const int32_t repeats = ReadIntArg(ctx);
        std::string name = ReadStrArg(ctx);
        if (ctx.fault) break;
        if (list.entries.size() >= ANI_LIST_COUNT) {
            // Goes on reading instead of leaving the loop, so that the surplus pairs are consumed
            // too.
            list.over = true;
            continue;
        }
        // The cut leaves room for a terminating zero in the layer's fixed-size entry; StartPlay
        // copies the name there with no length test of its own.
        if (name.size() > ANI_LIST_NAME_BYTES - 1) name.resize(ANI_LIST_NAME_BYTES - 1);
        list.entries.emplace_back(static_cast<uint32_t>(repeats), std::move(name));
    }
    return list;
}

ResolvedFile ResolveAniMove(ScriptContext& ctx, const std::string& file) {
    return ResolveDataPath(ctx.engine.groupInArchive[GROUP_ANIMOVE] != 0, gSystemDat.def.groupNames[GROUP_ANIMOVE],
                           file);
}

// Cuts the name to 259 bytes and always terminates it: of a 300-byte name, 259 bytes are copied
// and field[259] is zero. An empty name leaves just the terminator.
void CopyFileName(char (&field)[260], const std::string& name) {
    const size_t n = std::min(name.size(), sizeof field - 1);
    if (n > 0) std::memmove(field, name.data(), n);
    field[n] = '\0';
}

// Falls back to layer A even when A has no image either, so callers can't take the result as proof
// that something is shown. Caller holds gObjLock.
ObjLayer& CurrentLayer(ObjRecord& o) { return o.layerB.image.HasImage() ? o.layerB : o.layerA; }

// Staging of a play command (caller holds gObjLock).
void StagePlay(ObjRecord& o, bool dropHold) {
    gAnimGo = 0;
    BeginSceneBatch();
    o.dirty = 1;
    // A new play starts without the hold that "AniMoveSkipONOFF" may have set on the object;
    // BodyPlayControl passes false and so keeps it.
    if (dropHold) o.aniMoveHold = 0;
}

// A transform set directly has already arrived, so its targets are made equal to the values just
// written. Call it after aniMoveTrans and aniMoveTransAngle are set.
void SetTransTargets(ObjLayer& l) {
    std::copy(std::begin(l.aniMoveTrans), std::end(l.aniMoveTrans), l.transTarget);
    l.transAngleTarget = l.aniMoveTransAngle;
}

// Turns frame 0 in the layer by the play's transform (a toolkit frame whose rectangle is not
// the whole frame). False when the turn draws nothing.
bool TurnFirstFrame(ObjLayer& l, const PlayTurn& t) {
    const int32_t w = AniMoveFrameWidth(l.image), h = AniMoveFrameHeight(l.image);
    // Decided by the rectangle alone: 0, 0, 640, 480 on a 640 x 480 frame keeps the frame as
    // loaded and counts as success.
    if ((t.x == 0 && t.y == 0 && t.width == w && t.height == h) || !l.image.IsStream()) return true;
    // The frame is moved out first because the drawing reads it while writing its result into
    // l.image. The layer's image is then empty, so after a failed drawing the HasImage test below
    // does not find the old frame.
    CGImage frame = std::move(l.image);
    l.image = CGImage{};
    // Whole turns uncover no corners and need no mask: 720 % 360 is 0, while 450 leaves 90.
    if (t.angle % 360 != 0 && !frame.HasMask()) EnsureCgbMask(&frame);
    const bool drawn = RotateIntoCGBuffer(&l.image, frame, nullptr, nullptr, w, h, t.x, t.y, t.width, t.height,
                                          static_cast<double>(t.angle), t.quality);
    FreeCGImage(&frame);
    return drawn && l.image.HasImage();
}

// "AniMovePlay", "AniMovePlayTrans" and the two list forms once their operands are read and
// the object number is good. list is null for a single file.
void StartPlay(ScriptContext& ctx, uint16_t n, const std::string& file, uint8_t mode, const PlayTurn* turn,
               const PlayList* list, uint8_t listMode) {
    bool failed = false;
    // Declared outside the lock's scope because the player is started with this location after the
    // lock is gone.
    ResolvedFile rf;
    {
        CriticalLockGuard lock(gObjLock);
        ObjRecord& o = gScreen.objs[n];
        StagePlay(o, true);
        // Mode 0 is a stop: no file is resolved or loaded, and the picture shown stays on the
        // current layer.
        if (mode == 0) {
            ObjLayer& l = CurrentLayer(o);
            l.cgbNo = -2;
            l.aniMoveMode = 0;
        } else {
            rf = ResolveAniMove(ctx, file);
            ObjLayer* l = ChooseNewImageLayer(o);
            // The turn is tried only once frame 0 is loaded. If either fails the layer is
            // released, so no half-prepared play stays behind and no player is started for it.
            if (!LoadAniMoveFrame(&l->image, rf.path, rf.offset, rf.size, 0) ||
                (turn != nullptr && !TurnFirstFrame(*l, *turn))) {
                ReleaseObjLayer(l);
                failed = true;
            } else {
                // dest and scr span the picture shown (turned or not).
                ResetObjLayerForNewImage(l, AniMoveFrameWidth(l->image), AniMoveFrameHeight(l->image));
                l->aniPlayMode = 0;
                l->aniMoveSource = 1;
                // Keeps the scenario's name, not the resolved path: BodyPlayControl resolves it
                // again when it resumes the play.
                CopyFileName(l->aniMoveFile, file);
                // -2 goes with a transformed play, -1 with an untransformed one; BodyAniMoveTrans
                // sets -2 likewise when a play gets its transform later.
                l->cgbNo = turn != nullptr ? -2 : -1;
                l->aniMoveMode = mode;
                l->listIndex = 0;
                l->listMode = 0;
                // Cleared for a single file as well, so that entries of an earlier list play can't
                // remain on the layer.
                l->list.Clear();
                l->listRepeats.Clear();
                if (turn != nullptr) {
                    // Stored even when TurnFirstFrame left the frame alone, since the layer's
                    // transform also serves the frames after it.
                    l->aniMoveTrans[0] = turn->x;
                    l->aniMoveTrans[1] = turn->y;
                    l->aniMoveTrans[2] = turn->width;
                    l->aniMoveTrans[3] = turn->height;
                    l->aniMoveTransAngle = turn->angle;
                    l->aniMoveInterpolation = turn->quality;
                    SetTransTargets(*l);
                }
                if (list != nullptr) {
                    l->listMode = listMode;
                    for (size_t i = 0; i < list->entries.size(); ++i) {
                        AniListName& name = l->list.Edit(i);
                        // The zeros written first supply the terminator that the copy below leaves
                        // out; a name has at most ANI_LIST_NAME_BYTES - 1 bytes, so the last byte
                        // stays zero.
                        name.fill('\0');
                        std::memcpy(name.data(), list->entries[i].second.data(), list->entries[i].second.size());
                        l->listRepeats.Edit(i) = list->entries[i].first;
                    }
                    // Has to follow the loop, because it works on the entries already in the
                    // layer. Frame 0 was loaded before this from the first entry as the scenario
                    // gave it.
                    if (listMode == 4 || listMode == 5) ShuffleNewAniMoveList(*l, ScriptRandomRange);
                }
            }
        }
    }
    // The mode was changed under the lock; the players are woken only after it is released.
    if (mode == 0) {
        WakeAniMovePlayers();
        return;
    }
    if (failed) {
        ShowScriptError(ctx, FormatCp932(ANIMOVE_LOAD_FAILED, file.c_str()));
        return;
    }
    StartAniMovePlayer(n, 1, rf.path, rf.offset, rf.size);
    // The start is seen by the scene once more before the next command.
    CriticalLockGuard lock(gObjLock);
}

void BodyAniMovePlay(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const std::string file = ReadStrArg(ctx);
    const auto mode = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    // The number is checked here because StartPlay uses it as a table index without a test of its
    // own.
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    StartPlay(ctx, n, file, mode, nullptr, nullptr, 0);
}

void BodyAniMovePlayTrans(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const std::string file = ReadStrArg(ctx);
    const auto mode = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    const PlayTurn turn = ReadPlayTurn(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    StartPlay(ctx, n, file, mode, &turn, nullptr, 0);
}

void ListPlay(ScriptContext& ctx, uint16_t n, uint8_t mode, const PlayTurn* turn, uint8_t listMode,
              const PlayList& list) {
    // The first entry is both the file whose frame 0 is loaded and the name shown in the messages.
    // An empty list gives an empty name.
    const std::string first = list.entries.empty() ? std::string() : list.entries[0].second;
    // Too many entries are reported but don't end the command: with twelve given, the first ten
    // are played.
    if (list.over) ShowScriptError(ctx, FormatCp932(ANIMOVE_LIST_OVER, first.c_str()));
    if (!CheckObjNumber(ctx, n)) return;
    StartPlay(ctx, n, first, mode, turn, &list, listMode);
}

void BodyAniMoveListPlay(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const auto mode = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    const auto listMode = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    const PlayList list = ReadPlayList(ctx);
    if (ctx.fault) return;
    ListPlay(ctx, n, mode, nullptr, listMode, list);
}

void BodyAniMoveListPlayTrans(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const auto mode = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    // The transform stands between the mode and the list mode in the operands, so these reads
    // can't be regrouped.
    const PlayTurn turn = ReadPlayTurn(ctx);
    const auto listMode = static_cast<uint8_t>(ReadIntArg(ctx) & 0xFF);
    const PlayList list = ReadPlayList(ctx);
    if (ctx.fault) return;
    ListPlay(ctx, n, mode, &turn, listMode, list);
}

// A change of a play on the object's current layer, under gObjLock; then the players look.
template <class Change>
void ChangePlay(uint16_t n, Change change) {
    {
        CriticalLockGuard lock(gObjLock);
        ObjRecord& o = gScreen.objs[n];
        // Runs whether or not the layer has an image or a play; a change for which that matters
        // must test it itself.
        change(o, CurrentLayer(o));
    }
    WakeAniMovePlayers();
}

// The trace, the object number and one integer operand; false when the command ends here.
bool ReadObjAndValue(ScriptContext& ctx, const CommandInfo& info, uint16_t* n, int32_t* value) {
    TraceCommand(ctx, info.name);
    *n = ReadObjOrCgbNumber(ctx);
    *value = ReadIntArg(ctx);
    // Both outputs are written before this test, so they count only when the result is true.
    return !ctx.fault && CheckObjNumber(ctx, *n);
}

void BodyAniMoveStop(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    ChangePlay(n, [](ObjRecord&, ObjLayer& l) {
        // Without this test, a stop on a layer showing an ordinary picture would overwrite its
        // cgbNo and file name.
        if (l.aniMoveMode == 0) return;
        l.aniMoveFile[0] = '\0';
        l.cgbNo = -2;
        l.aniMoveMode = 0;
    });
}

void BodyAniMoveLoop(ScriptContext& ctx, const CommandInfo& info) {
    uint16_t n;
    int32_t v;
    if (!ReadObjAndValue(ctx, info, &n, &v)) return;
    // Just the low byte is judged: 258 passes as 2, and 256 is refused as 0.
    const auto mode = static_cast<uint8_t>(v & 0xFF);
    if (mode != 1 && mode != 2) {
        ShowScriptError(ctx, Utf8ToCp932(ANIMOVE_LOOP_RANGE));
        return;
    }
    ChangePlay(n, [mode](ObjRecord&, ObjLayer& l) { l.aniMoveMode = mode; });
}

void BodyAniMoveSpeedPuls(ScriptContext& ctx, const CommandInfo& info) {
    uint16_t n;
    int32_t ms;
    if (!ReadObjAndValue(ctx, info, &n, &ms)) return;
    ChangePlay(n, [ms](ObjRecord&, ObjLayer& l) { l.aniMoveSpeedAdd = ms; });
}

void BodyAniMoveSpeedXX(ScriptContext& ctx, const CommandInfo& info) {
    uint16_t n;
    int32_t thousandths;
    if (!ReadObjAndValue(ctx, info, &n, &thousandths)) return;
    // The operand is in thousandths: 1500 gives 1.5. Zero stands for normal speed, so the factor
    // is never 0.
    const double speed = thousandths == 0 ? 1.0 : thousandths / 1000.0;
    ChangePlay(n, [speed](ObjRecord&, ObjLayer& l) { l.aniMoveSpeed = speed; });
}

void BodyAniMoveTrans(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const PlayTurn t = ReadPlayTurn(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    // Capturing t by reference is sound because ChangePlay calls the change before it returns.
    ChangePlay(n, [&t](ObjRecord&, ObjLayer& l) {
        l.aniMoveTrans[0] = t.x;
        l.aniMoveTrans[1] = t.y;
        l.aniMoveTrans[2] = t.width;
        l.aniMoveTrans[3] = t.height;
        l.aniMoveTransAngle = t.angle;
        l.aniMoveInterpolation = t.quality;
        l.aniMoveRefresh = 1;
        l.cgbNo = -2;
        SetTransTargets(l);
    });
}

void BodyAniMoveSkipOnOff(ScriptContext& ctx, const CommandInfo& info) {
    uint16_t n;
    int32_t v;
    if (!ReadObjAndValue(ctx, info, &n, &v)) return;
    const auto on = static_cast<uint8_t>(v & 0xFF);
    if (on != 0 && on != 1) {
        ShowScriptError(ctx, Utf8ToCp932(ANIMOVE_SKIP_RANGE));
        return;
    }
    // The hold belongs to the object, not to a layer, so it doesn't depend on which layer is
    // current.
    ChangePlay(n, [on](ObjRecord& o, ObjLayer&) { o.aniMoveHold = on; });
}

// 0 stopped (or no image), 1 once, 2 looping, 3 looping and wrapped at least once.
int32_t PlayState(uint16_t n) {
    CriticalLockGuard lock(gObjLock);
    const ObjRecord& o = gScreen.objs[n];
    // Unlike CurrentLayer this asks layer A for an image too, so an empty object reports 0 and not
    // a mode left in its fields.
    const ObjLayer* l = o.layerB.image.HasImage() ? &o.layerB : o.layerA.image.HasImage() ? &o.layerA : nullptr;
    if (l == nullptr) return 0;
    if (l->aniMoveMode == 2 && l->aniMoveLooped == 1) return 3;
    return l->aniMoveMode;
}

void BodyAniMovePlayCheck(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    int32_t* var = ReadNumVarRef(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    if (var != nullptr) *var = PlayState(n);
}

// Bits, joined with | by the wait commands below; 0 means that only the end of the play ends the
// wait.
enum WaitEnds : uint8_t { END_SKIP = 1, END_DECIDE = 2 };

// Waits by repetition, not by blocking: while the play runs, the command is rewound so that it
// executes again, reading its operands and the layer's mode afresh.
void PlayWait(ScriptContext& ctx, const CommandInfo& info, uint8_t ends) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    uint8_t mode;
    {
        CriticalLockGuard lock(gObjLock);
        mode = CurrentLayer(gScreen.objs[n]).aniMoveMode;
    }
    // The decide pulse is asked for only by the forms that accept input, and not when skipping has
    // already ended the wait.
    const bool ended = ((ends & END_SKIP) && HookSkipping()) || ((ends & END_DECIDE) && HookDecidePulse());
    if (mode != 0 && !ended) {
        SetMainProcWaiting(ctx, true);
        ctx.Rewind();
        return;
    }
    // Takes back the waiting state that earlier passes of the same command may have set.
    SetMainProcWaiting(ctx, false);
}

void BodyAniMoveWait(ScriptContext& c, const CommandInfo& i) { PlayWait(c, i, END_SKIP); }
void BodyAniMoveWaitNotSkip(ScriptContext& c, const CommandInfo& i) { PlayWait(c, i, 0); }
void BodyAniMoveWaitInput(ScriptContext& c, const CommandInfo& i) { PlayWait(c, i, END_SKIP | END_DECIDE); }
void BodyAniMoveWaitInputNotSkip(ScriptContext& c, const CommandInfo& i) { PlayWait(c, i, END_DECIDE); }

// Two switches: keep 0 goes back to frame 0, otherwise the current frame stays; play 0 stops,
// otherwise the play runs on. So keep 1 with play 0 freezes the picture where it is.
void BodyPlayControl(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const uint16_t n = ReadObjOrCgbNumber(ctx);
    const int32_t keep = ReadIntArg(ctx);
    const int32_t play = ReadIntArg(ctx);
    if (ctx.fault || !CheckObjNumber(ctx, n)) return;
    ResolvedFile rf;
    bool start = false;
    {
        CriticalLockGuard lock(gObjLock);
        ObjRecord& o = gScreen.objs[n];
        const bool aniA = o.layerA.image.HasImage() && o.layerA.aniMoveSource == 1;
        const bool aniB = o.layerB.image.HasImage() && o.layerB.aniMoveSource == 1;
        if (!aniA && !aniB) return;
        StagePlay(o, false);
        // Must come before layer B is taken: everything below works on B, even if the AniMove was
        // found on A.
        PromoteObjLayer(n);
        ObjLayer& l = o.layerB;
        AddObjLayerDirtyRect(l);
        // strnlen bounds the read to the field, so a name that fills it without a terminator is
        // not overrun.
        const std::string file(l.aniMoveFile, strnlen(l.aniMoveFile, sizeof l.aniMoveFile));
        if (play == 0) {
            l.cgbNo = -2;
            l.aniMoveMode = 0;
            if (keep == 0) {
                // Back to frame 0 with the layer's transform.
                l.aniMoveFrame = 0;
                rf = ResolveAniMove(ctx, file);
                CGImage frame;
                // If the load fails, the picture shown stays, though aniMoveFrame is already 0.
                if (LoadAniMoveFrame(&frame, rf.path, rf.offset, rf.size, 0)) PutAniMoveFrame(l, frame);
            }
        } else {
            if (keep == 0) l.aniMoveFrame = 0;
            // 1 plays once; other nonzero values loop, so 5 is stored as 2.
            l.aniMoveMode = play == 1 ? 1 : 2;
            rf = ResolveAniMove(ctx, file);
            start = true;
        }
    }
    // A resumed play gets a player started with the location resolved above; a stop only wakes the
    // players to notice mode 0.
    if (start) {
        StartAniMovePlayer(n, 1, rf.path, rf.offset, rf.size);
    } else {
        WakeAniMovePlayers();
    }
}

}  // namespace

// The bodies are local to this file, so a new command can be reached only once it has a line here.
// Each number has to match the one the scenario uses for that command.
void RegisterAniMoveCommands(CommandBodyTable& t) {
    t.Attach(0x0D11, BodyAniMovePlay);
    t.Attach(0x0D56, BodyAniMovePlayTrans);
    t.Attach(0x0D63, BodyAniMoveListPlay);
    t.Attach(0x0D64, BodyAniMoveListPlayTrans);
    t.Attach(0x0D12, BodyAniMoveStop);
    t.Attach(0x0D52, BodyAniMoveLoop);
    t.Attach(0x0D47, BodyAniMoveSpeedPuls);
    t.Attach(0x0D48, BodyAniMoveSpeedXX);
    t.Attach(0x0D55, BodyAniMoveTrans);
    t.Attach(0x0D5F, BodyAniMoveSkipOnOff);
    t.Attach(0x0D5D, BodyAniMovePlayCheck);
    t.Attach(0x0D13, BodyAniMoveWait);
    t.Attach(0x0D14, BodyAniMoveWaitNotSkip);
    t.Attach(0x0D15, BodyAniMoveWaitInput);
    t.Attach(0x0D16, BodyAniMoveWaitInputNotSkip);
    t.Attach(0x0D62, BodyPlayControl);
}
