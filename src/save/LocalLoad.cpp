// Loading a local save.
#include "save/LocalLoad.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "animation/AniMovePlayer.h"
#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "effects/EffectProtocol.h"
#include "effects/Shakes.h"
#include "graphics/CellAnime.h"
#include "graphics/CgLoad.h"
#include "graphics/Scene.h"
#include "input/Buttons.h"
#include "input/InputState.h"
#include "input/KeyInputStack.h"
#include "platform/Cursor.h"
#include "platform/Platform.h"
#include "save/LocalSave.h"
#include "script/ScriptEngine.h"
#include "script/ScriptGlobals.h"
#include "sound/AudioManager.h"
#include "sound/LastVoice.h"
#include "text/Backlog.h"
#include "text/EngineText.h"
#include "text/Icons.h"
#include "text/MessageText.h"
#include "text/ScriptFonts.h"
#include "text/Selection.h"

struct PreparedSaveImages {
    std::vector<CGImage> cgbs;          // block 11, by buffer number
    std::vector<MskImage> msks;         // block 12
    std::vector<CGImage> objImages;     // block 13: the shown image of each object
    std::vector<CGImage> objBases;      //           and its unrotated source
    std::vector<uint8_t> objPlayedOnce; // an AniMove played once: shown at its last frame
    std::vector<uint32_t> objLastFrame; //   that frame's number (NO_FRAME: the file did not load)
};

namespace {

// The main window's counted mouse capture requests (the shell's WMC_CAPTURE_MOUSE and
// WMC_RELEASE_MOUSE; the shell sits above this folder).
constexpr uint32_t WMC_CAPTURE = 9000, WMC_RELEASE = 9001;

// The opcode of "R", the page's wait for the reader.
constexpr uint16_t OP_PAGE_WAIT = 0x0E04;

// No last AniMove frame was loaded for the object.
constexpr uint32_t NO_FRAME = UINT32_MAX;

// Bound of the wait for the effect workers to see their generation change.
constexpr uint32_t WORKER_END_BOUND_MS = 2000;

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string TextAt(const std::vector<uint8_t>& b, size_t at, size_t n) {
    const char* p = reinterpret_cast<const char*>(b.data() + at);
    return std::string(p, strnlen(p, n));
}

ColorBGR ColorAt(const std::vector<uint8_t>& b, size_t at) {
    ColorBGR c;
    c.b = b[at];
    c.g = b[at + 1];
    c.r = b[at + 2];
    return c;
}

ResolvedFile Resolve(const ScriptEngine& engine, int group, const std::string& name) {
    return ResolveDataPath(engine.groupInArchive[size_t(group)] != 0, gSystemDat.def.groupNames[group], name);
}

// ---------------------------------------------------------------------------------------
// Decoding what the save names (no lock held)
// ---------------------------------------------------------------------------------------
bool LoadCgByName(const ScriptEngine& engine, const std::string& name, CGImage* into) {
    const ResolvedFile rf = Resolve(engine, GROUP_CG, name);
    if (rf.path.empty() || !LoadCgFromFileAny(into, rf.path, rf.offset, rf.size)) return false;
    into->name = name;
    return true;
}

// The image of a layer named by its file (cgbNo -1): an AniMove frame or a CG file.
bool LoadLayerImageByName(const ScriptEngine& engine, const ObjLayer& l, bool lastFrame, CGImage* into,
                          uint32_t* last = nullptr) {
    const std::string name(l.aniMoveFile, strnlen(l.aniMoveFile, sizeof l.aniMoveFile));
    if (name.empty()) return false;
    if (l.aniMoveSource == 0) return LoadCgByName(engine, name, into);
    const ResolvedFile rf = Resolve(engine, GROUP_ANIMOVE, name);
    if (rf.path.empty()) return false;
    uint32_t lastNo = 0;
    const bool ok = lastFrame ? LoadAniMoveLastFrame(into, rf.path, rf.offset, rf.size, &lastNo)
                              : LoadAniMoveFrame(into, rf.path, rf.offset, rf.size, l.aniMoveFrame);
    if (last) *last = lastNo;
    return ok;
}

void PrepareImages(const ScriptEngine& engine, LocalSaveData& d, PreparedSaveImages* p, std::vector<std::string>* missing) {
    p->cgbs.resize(d.cgbs.size());
    for (size_t i = 0; i < d.cgbs.size(); ++i) {
        SavedCgb& s = d.cgbs[i];
        if (s.kind == 2) {
            p->cgbs[i] = std::move(s.image.image);
        } else if (s.kind == 1 && !LoadCgByName(engine, s.name, &p->cgbs[i])) {
            missing->push_back(s.name);
        }
    }
    p->msks.resize(d.msks.size());
    for (size_t i = 0; i < d.msks.size(); ++i) {
        if (d.msks[i].empty()) continue;
        const ResolvedFile rf = Resolve(engine, GROUP_MSK, d.msks[i]);
        if (rf.path.empty() || !LoadMskFromFileRange(&p->msks[i], rf.path, rf.offset, rf.size))
            missing->push_back(d.msks[i]);
        else
            p->msks[i].name = d.msks[i];
    }
    const size_t n = d.objs.size();
    p->objImages.resize(n);
    p->objBases.resize(n);
    p->objPlayedOnce.assign(n, 0);
    p->objLastFrame.assign(n, NO_FRAME);
    for (size_t i = 0; i < n; ++i) {
        SavedObj& o = d.objs[i];
        ObjLayer l;
        DecodeSavedObjLayer(o.record, &l);
        const bool once = l.aniMoveSource == 1 && l.aniMoveMode == 1;
        p->objPlayedOnce[i] = once ? 1 : 0;
        auto prepare = [&](int16_t cgbNo, StoredImage& stored, CGImage* into) {
            if (cgbNo == -2) {
                *into = std::move(stored.image);
            } else if (cgbNo >= 0) {
                if (size_t(cgbNo) < p->cgbs.size()) *into = p->cgbs[size_t(cgbNo)];  // shared, not copied
            } else if (l.aniMoveFile[0] != 0 && !LoadLayerImageByName(engine, l, once, into)) {
                missing->emplace_back(l.aniMoveFile, strnlen(l.aniMoveFile, sizeof l.aniMoveFile));
            }
        };
        if (!once || l.aniMoveFile[0] == 0) {
            prepare(l.cgbNo, o.image, &p->objImages[i]);
        } else {
            // Playing once: its last frame, put with the layer's transform as the player puts
            // every frame (a turned play owns its picture, cgbNo -2, and the stored one is a
            // frame of the middle). When the turn draws nothing the last frame is shown as it
            // is; without the file a stored picture stays.
            CGImage frame;
            uint32_t last = 0;
            if (LoadLayerImageByName(engine, l, true, &frame, &last)) {
                p->objImages[i] = PutAniMoveFrame(l, frame) ? std::move(l.image) : std::move(frame);
                l.image = CGImage{};
                p->objLastFrame[i] = last;
            } else {
                missing->emplace_back(l.aniMoveFile, strnlen(l.aniMoveFile, sizeof l.aniMoveFile));
                if (l.cgbNo == -2) p->objImages[i] = std::move(o.image.image);
            }
        }
        if (l.spin != 0.0) prepare(l.baseCgbNo, o.base, &p->objBases[i]);
    }
}

// ---------------------------------------------------------------------------------------
// Ending the scene's workers
// ---------------------------------------------------------------------------------------
// Every layer, object-effect and screen-effect generation raised: each worker of the scene
// sees that a newer one took its target and ends without its end state. Then a bounded
// blocking wait (without gObjLock, which the workers need to end) until none runs.
void EndSceneWorkers() {
    {
        CriticalLockGuard objs(gObjLock);
        for (int32_t i = 0; i < gScreen.objCount && gScreen.objs; ++i) {
            ObjRecord& o = gScreen.objs[i];
            for (ObjLayer* l : {&o.layerA, &o.layerB})
                for (uint8_t& g : l->generations) ++g;
            ++o.effectGeneration;
            for (uint8_t& g : o.progEfGenerations) ++g;
        }
        ++gScreen.effect.generation;
        EndScreenShakes();
    }
    WaitRunningEffectsAtMost(0, WORKER_END_BOUND_MS);
}

// ---------------------------------------------------------------------------------------
// The blocks (scene blocks under gObjLock)
// ---------------------------------------------------------------------------------------
// Block 11.
void RestoreSaveCgbs(const LocalSaveData& d, PreparedSaveImages& p) {
    for (size_t i = 0; i < gScreen.cgbs.size() && i < p.cgbs.size(); ++i) {
        CGBRecord& b = gScreen.cgbs[i];
        b.image = std::move(p.cgbs[i]);
        std::memset(b.name, 0, sizeof b.name);
        if (d.cgbs[i].kind == 1 && b.image.HasImage())
            std::memcpy(b.name, d.cgbs[i].name.data(), std::min(d.cgbs[i].name.size(), sizeof b.name - 1));
    }
}

// Block 12.
void RestoreSaveMasks(PreparedSaveImages& p) {
    for (size_t i = 0; i < gScreen.msks.size() && i < p.msks.size(); ++i) {
        MskRecord& m = gScreen.msks[i];
        std::memset(m.name, 0, sizeof m.name);
        m.image = std::move(p.msks[i]);
        if (m.image.HasImage())
            std::memcpy(m.name, m.image.name.data(), std::min(m.image.name.size(), sizeof m.name - 1));
    }
}

// Block 13: each object's stored layer goes into layer B with its image, layer A is emptied;
// the composer takes layer B over at the next frame (onScreen 1), and an object neither shown
// before nor now, or without image, has it moved into layer A at once. A CG buffer's viewers share its image.
void RestoreSaveObjects(const LocalSaveData& d, PreparedSaveImages& p) {
    for (int32_t i = 0; i < gScreen.objCount && size_t(i) < d.objs.size(); ++i) {
        ObjRecord& o = gScreen.objs[i];
        const bool shownBefore = o.shown != 0;
        ReleaseObjLayer(&o.layerA);
        ReleaseObjLayer(&o.layerB);
        ObjLayer& l = o.layerB;
        const SavedObjBytes bytes = DecodeSavedObjLayer(d.objs[size_t(i)].record, &l);
        l.image = std::move(p.objImages[size_t(i)]);
        if (l.spin != 0.0) l.baseImage = std::move(p.objBases[size_t(i)]);
        if (p.objPlayedOnce[size_t(i)]) l.aniMoveMode = 0;  // shown at its last frame
        if (p.objLastFrame[size_t(i)] != NO_FRAME) l.aniMoveFrame = p.objLastFrame[size_t(i)];
        if (l.cgbNo >= 0 && !l.image.HasImage()) l.cgbNo = -1;  // the buffer came back empty
        o.shownRequested = bytes.shown;
        o.joinPrev = bytes.joined;
        o.aniMoveHold = bytes.hold;
        o.onScreen = 1;
        o.effectCount = 0;
        o.progEfMode = 0;
        // Without an image the stored fields stay in layer A (a later save gives them back).
        if (!l.image.HasImage() || (!shownBefore && !bytes.shown)) {
            o.layerA = l;
            DetachObjLayer(&o.layerB);
            o.layerB.image = CGImage{};
            o.layerB.baseImage = CGImage{};
        }
        o.dirty = 1;
        // A cell animation plays on (its player waits for the next commit).
        const ObjLayer& shown = o.layerB.image.HasImage() ? o.layerB : o.layerA;
        if (shown.image.HasImage() && shown.aniPlayMode != 0) StartAniPlayer(i);
    }
}

// Does the loaded game go on at an "R": the first stored frame of process 0 (the one the load
// menu's return resumes) stands at its opcode, as a save menu called while "R" waited leaves it.
bool ResumesAtPageWait(const ScriptEngine& engine) {
    const ProcSlot& main = engine.procs[0];
    if (main.stack.empty() || !main.stack.back().state) return false;
    const ProcState& f = *main.stack.back().state;
    if (f.seen == nullptr || size_t(f.cursor) + 2 > f.seen->image.size()) return false;
    return uint16_t(f.seen->image[f.cursor] | f.seen->image[f.cursor + 1] << 8) == OP_PAGE_WAIT;
}

// Blocks 6, 7 and 9's wait byte (the message state as far as it is kept), then the page: a
// game that goes on at the "R" of its saved page keeps that page, its colours and its wait;
// any other starts its next message on a new page with the default text colour. Either way
// the message in progress is forgotten and the next "MSGWNDTEXT" starts over.
void RestoreSaveMessageState(ScriptEngine& engine, const LocalSaveData& d, uint32_t k, bool resumesAtPageWait) {
    const std::vector<uint8_t>& b = d.messageState;
    MessageState& m = gMessage;
    const size_t at = SaveMessageTail(k);
    if (b.size() < at + 306) return;
    m.fontNo = Get16(b, at + SAVE_MSG_FONT_NO);
    const std::string face = TextAt(b, at + SAVE_MSG_FONT_FACE, SAVE_TEXT_FIELD);
    if (gEngineText.constructed && face != gEngineText.fonts.face)
        RebuildScriptFonts(&gEngineText.fonts, gSystemDat.def.fonts, face);
    m.panelColor = ColorAt(b, at + SAVE_MSG_PANEL_COLOR);
    m.colorOn = b[at + SAVE_MSG_COLOR_ON];
    m.defaultColor = ColorAt(b, at + SAVE_MSG_DEFAULT_COLOR);
    m.currentColor = ColorAt(b, at + SAVE_MSG_CURRENT_COLOR);
    m.savedColor = ColorAt(b, at + SAVE_MSG_SAVED_COLOR);
    m.colorLock = b[at + SAVE_MSG_COLOR_LOCK];
    m.lockedColor = ColorAt(b, at + SAVE_MSG_LOCKED_COLOR);
    engine.keyButtonSwitch = b[at + SAVE_MSG_KEY_BUTTON_SWITCH];
    m.panelAlpha = b[at + SAVE_MSG_PANEL_ALPHA];
    m.nameColor = ColorAt(b, at + SAVE_MSG_NAME_COLOR);
    m.nameShown = b[at + SAVE_MSG_NAME_SHOWN];
    m.nameWndShown = b[at + SAVE_MSG_NAME_WND_SHOWN];
    const uint16_t wnd = Get16(b, SAVE_MSG_WND_NO), selWnd = Get16(b, SAVE_MSG_SEL_WND_NO);
    if (gEngineText.constructed && wnd != gEngineText.msgWndNo) {
        gEngineText.msgWndNo = wnd;
        SetupMessageTextLayers(&gEngineText, gSystemDat);
    }
    gEngineText.msgWndNo = wnd;
    if (gEngineText.constructed && selWnd != gEngineText.selWndNo) {
        gEngineText.selWndNo = selWnd;
        SetupChoiceTextLayer(&gEngineText, gSystemDat);
    }
    gEngineText.selWndNo = selWnd;
    // Block 7: the name and the text of the page.
    m.name = TextAt(std::vector<uint8_t>(d.messageAgain.begin(), d.messageAgain.end()), 0, MSG_NAME_BYTES);
    m.pageText = TextAt(std::vector<uint8_t>(d.messageAgain.begin(), d.messageAgain.end()), MSG_NAME_BYTES,
                        MSG_PAGE_TEXT_BYTES);
    m.waitState = d.waitState.size() > SAVE_WAIT_MSG_STATE ? d.waitState[SAVE_WAIT_MSG_STATE] : uint8_t(MSG_WAIT_NONE);
    m.newPage = 0;
    if (!resumesAtPageWait) {
        // The page restarts; the text colour goes back to the default (and the TxtColorON
        // colour with it while that switch is off). A selection's wait stays with its choices.
        m.currentColor = m.defaultColor;
        if (!m.colorOn) m.savedColor = m.defaultColor;
        m.newPage = 1;
        m.afterPause = 0;
        if (m.waitState == MSG_WAIT_R || m.waitState == MSG_WAIT_PAUSE) m.waitState = MSG_WAIT_NONE;
    }
    m.progressSeen = MSG_NO_SEEN;
    m.progressPos = -1;
    m.textIndex = 0;
    m.text.clear();
    m.firstRun = 0;
    m.finishNow = 0;
    m.showAll = 0;
    m.restart = 1;  // the restored message: whatever was in progress, the next one starts over
}

// Block 14: the spare text pictures of the message and the name window. When the shadow
// switch differs from the running one, the shown pictures trade places with them.
void RestoreSaveMessageImages(LocalSaveData& d) {
    gScreen.msgShadowImage = std::move(d.msgImage1);
    gScreen.nameShadowImage = std::move(d.msgImage2);
    if (!gEngineText.constructed || d.shadowFlag == gEngineText.layers[TEXT_LAYER_MESSAGE].shadowOn) return;
    const uint16_t texts[2] = {gSystemDat.def.objMsgText, gSystemDat.def.objNameText};
    CGImage* spares[2] = {&gScreen.msgShadowImage, &gScreen.nameShadowImage};
    for (int i = 0; i < 2; ++i) {
        const int32_t n = MessageObjNo(texts[i]);
        if (n < 0) continue;
        ObjLayer& l = gScreen.objs[n].layerB.image.HasImage() ? gScreen.objs[n].layerB : gScreen.objs[n].layerA;
        if (l.image.HasImage() && spares[i]->HasImage()) std::swap(l.image, *spares[i]);
    }
}

// The key tables of block 4 or of an entry of block 5: each key's role and its call or jump.
template <typename SetRole>
void DecodeKeyTables(const std::vector<uint8_t>& b, SetRole setRole, KeyJumpEntry* jumps) {
    if (b.size() < SAVE_KEY_TABLES_SIZE) return;
    for (size_t k = 0; k < SAVE_KEY_CODES; ++k) {
        setRole(k, b[SAVE_KEYS_ROLES + k]);
        KeyJumpEntry& e = jumps[k];
        e.proc = Get16(b, SAVE_KEYS_PROCS + 2 * k);
        e.seen = Get16(b, SAVE_KEYS_SEENS + 2 * k);
        const std::string label = TextAt(b, SAVE_KEYS_LABELS + SAVE_TEXT_FIELD * k, SAVE_TEXT_FIELD);
        std::memset(e.label, 0, sizeof e.label);
        std::memcpy(e.label, label.data(), std::min(label.size(), sizeof e.label - 1));
    }
}

// Block 4: key roles and each key's call or jump.
void RestoreSaveKeyTables(const LocalSaveData& d) {
    DecodeKeyTables(d.keyTables, [](size_t k, uint8_t role) { gKeyRole[k].store(role); }, gKeyJumpTable);
}

// Block 8: the scenario's cursor file ("SetMouseCursor") comes back, or the arrow (no scene lock
// held: the cursor is the main thread's work).
void RestoreSaveCursor(const LocalSaveData& d) { SetWindowCursorFromFile(gDataFolder, d.cursorFile); }

// Block 5: the key-input stack in stored order, bottom first (caller holds gButtonLock).
void RestoreSaveKeyInputStack(const LocalSaveData& d) {
    std::vector<std::unique_ptr<KeyInputSnapshot>> stack;
    for (const std::vector<uint8_t>& rec : d.keyStack) {
        auto snap = std::make_unique<KeyInputSnapshot>();
        KeyInputSnapshot* s = snap.get();
        DecodeKeyTables(rec, [s](size_t k, uint8_t role) { s->roles[k] = role; }, s->jumps);
        stack.push_back(std::move(snap));
    }
    gKeyInputStack = std::move(stack);
}

// Block 9: the click icon's object, position mode and place, the voice-repeat icon's object,
// button and shown state, and the last voice ("KoeRepeat" plays the saved page's voice). The
// click icon's shown byte is taken as stored; the load hides the icon at once afterwards.
void RestoreSaveIcons(const LocalSaveData& d) {
    const std::vector<uint8_t>& b = d.waitState;
    if (b.size() < SAVE_WAIT_BYTES) return;
    gClickObj.store(Get16(b, SAVE_WAIT_CLICK_OBJ));
    gClickObjMode.store(b[SAVE_WAIT_CLICK_MODE]);
    gClickObjX.store(int32_t(Get32(b, SAVE_WAIT_CLICK_X)));
    gClickObjY.store(int32_t(Get32(b, SAVE_WAIT_CLICK_Y)));
    gClickObjShown.store(b[SAVE_WAIT_CLICK_SHOWN]);
    gKoeRepeatObj.store(Get32(b, SAVE_WAIT_KOE_OBJ));
    gKoeRepeatButton.store(Get32(b, SAVE_WAIT_KOE_BUTTON));
    gKoeRepeatShown.store(b[SAVE_WAIT_KOE_SHOWN]);
    SetLastVoice(Get16(b, SAVE_WAIT_LAST_VOICE_NO), TextAt(b, SAVE_WAIT_LAST_VOICE_FILE, SAVE_TEXT_FIELD));
}

// Block 6's selection window, the one in use too: its four choice pictures are loaded when
// not tried yet in this run (no lock held; they are the script thread's and no object changes),
// so that an open selection's choices and the next selection take that window's pictures. A
// named picture that does not load is reported as missing.
void PrepareSaveSelectionWindow(const ScriptEngine& engine, const LocalSaveData& d, std::vector<std::string>* missing) {
    if (d.messageState.size() < SAVE_MSG_SEL_WND_NO + 2) return;
    const uint16_t n = Get16(d.messageState, SAVE_MSG_SEL_WND_NO);
    if (n >= SYSTEMDAT_SELWND_COUNT) return;
    bool failed[4] = {};
    LoadSelectionPictures(
        gSystemDat, n, [&engine](const std::string& name, CGImage* into) { return LoadCgByName(engine, name, into); },
        failed);
    for (int i = 0; i < 4; ++i)
        if (failed[i]) missing->emplace_back(gSystemDat.selWnd[n].itemImages[i]);
}

// An open selection's choice and focused pictures made again from the selection window in use:
// the already-chosen pair for a choice whose read bit is set (or in the modes that always show
// it), else the normal pair (caller holds gObjLock; the selection part of block 6 is back).
// A choice whose pair of pictures could not both be loaded keeps its stored pictures.
void RepictureOpenSelection(const ScriptEngine& engine) {
    const SelectionState& sel = gSelection;
    if (gSelObjCount.load() == 0) return;
    SeenEntry* seen = nullptr;
    if (auto it = engine.seenByNumber.find(sel.seenNo); it != engine.seenByNumber.end()) seen = it->second;
    const uint32_t* word = SelectionReadWord(seen, sel.readIndex);
    for (uint32_t i = 0; i < sel.count; ++i) {
        const bool chosen = ShowsReadPictures(sel.flags, IsChoiceRead(word, i));
        const int first = chosen ? 2 : 0;
        if (SelectionPicture(first).HasImage() && SelectionPicture(first + 1).HasImage())
            RepictureChoice(gSystemDat, i, chosen);
    }
}

// Block 6's selection part: the choices on show, their read word, mode and places (their
// objects came back with block 13).
void RestoreSaveSelection(const LocalSaveData& d, uint32_t k) {
    const std::vector<uint8_t>& b = d.messageState;
    SelectionState& sel = gSelection;
    gSelObjCount.store(Get32(b, SAVE_MSG_SEL_COUNT));
    sel.count = b[SAVE_MSG_SEL_SHOWN];
    sel.readIndex = Get32(b, SAVE_MSG_SEL_READ_INDEX);
    sel.flags = b[SAVE_MSG_SEL_MODE];
    sel.choices.assign(k, ChoiceLayout{});
    for (uint32_t i = 0; i < k; ++i) {
        sel.choices[i].x = int32_t(Get32(b, SAVE_MSG_SEL_CHOICES + 4 * i));
        sel.choices[i].y = int32_t(Get32(b, SAVE_MSG_SEL_CHOICES + 4 * (k + i)));
        sel.choices[i].extra = int32_t(Get32(b, SAVE_MSG_SEL_CHOICES + 4 * (2 * k + i)));
    }
    const size_t at = SaveMessageTail(k);
    sel.extraMax = int32_t(Get32(b, at + SAVE_MSG_SEL_VALUE));
    sel.seenNo = Get16(b, at + SAVE_MSG_SEL_SEEN);
    sel.focus = sel.prevFocus = SEL_NO_FOCUS;
    sel.pointerKnown = false;
    sel.selWaiting = false;
    sel.exLoopRunning = false;  // the extended selection's loop flag is cleared
}

// Block 8's backlog: emptied, then the stored entries back at their ring slots.
void RestoreSaveBacklog(const LocalSaveData& d) {
    BacklogState& b = gBacklog;
    EmptyBacklog();
    b.on = d.backlogRecording;
    const size_t count = b.ring.size();
    if (count == 0) return;
    b.index = d.backlogIndex % uint32_t(count);
    const size_t n = std::min(d.backlog.size(), count);
    b.fill = uint32_t(n);
    for (size_t k = 0; k < n; ++k) {
        const SavedBacklogEntry& s = d.backlog[d.backlog.size() - n + k];
        BacklogEntry& e = b.ring[(b.index + count - n + k) % count];
        e.seenNo = s.seenNo;
        e.namePos = s.namePos;
        e.textPos = s.textPos;
        e.voiceNo = s.voiceNo;
        e.hasVoiceFile = s.hasVoice;
        e.voiceFile = s.hasVoice ? s.voiceFile : std::string();
    }
}

// Block 9's all-count counter: its value and speed, running again when it ran.
void RestoreSaveAllCount(ScriptEngine& engine, const LocalSaveData& d) {
    const std::vector<uint8_t>& b = d.waitState;
    if (b.size() < SAVE_WAIT_BYTES) return;
    auto f64 = [&b](size_t at) {
        uint64_t u = 0;
        for (int i = 7; i >= 0; --i) u = u << 8 | b[at + size_t(i)];
        double v;
        std::memcpy(&v, &u, 8);
        return v;
    };
    PreciseTimer* t = engine.allCountTimer.get();
    StopTimer(t);
    ResetTimer(t);
    {
        std::lock_guard<std::mutex> lock(t->countLock);
        const double value = f64(SAVE_WAIT_ALL_COUNT_VALUE);
        t->countScaled.store(value);
        t->count.store(uint32_t(int64_t(value)));
    }
    SetTimerSpeed(t, f64(SAVE_WAIT_ALL_COUNT_SPEED));
    engine.allCountFlag = b[SAVE_WAIT_ALL_COUNT_FLAG];
    if (engine.allCountFlag == 1) StartTimerMsScaled(t);
}

// Block 10: the button stack and the current set (checked by the parse), the focus -1
// (caller holds gButtonLock).
void RestoreSaveButtons(const LocalSaveData& d, uint32_t count) {
    std::vector<ButtonSet> stack(d.buttonStack.size());
    for (size_t i = 0; i < stack.size(); ++i)
        if (!DecodeButtonSet(d.buttonStack[i], count, &stack[i])) stack[i] = MakeButtonSet(count);
    ButtonSet current;
    if (!DecodeButtonSet(d.buttons, count, &current)) current = MakeButtonSet(count);
    gButtonStack = std::move(stack);
    gButtonSet = std::move(current);
    gButtonHit.store(0);
    ResetButtonHitPosition();
}

// Block 3. The mouse on/off change is returned for the window requests, made later without
// any scene lock held.
struct MouseChange {
    bool change = false;
    bool on = false;
    bool captured = false;
};

MouseChange RestoreSaveModes(const LocalSaveData& d) {
    MouseChange c;
    gDecideOnRelease.store(d.modes[SAVE_MODE_BUTTON_UP_DOWN] ? 1 : 0);
    const uint8_t on = d.modes[SAVE_MODE_MOUSE_ON] ? 1 : 0;
    c.captured = d.modes[SAVE_MODE_MOUSE_CAPTURE] != 0;
    gMouseCaptured.store(c.captured ? 1 : 0);  // taken whether or not on/off changes
    if (on != gMouseOn.load()) {
        c.change = true;
        c.on = on != 0;
    }
    if (d.modes[SAVE_MODE_SKIP_ENABLED]) {
        gSkipForbidden.store(0);
    } else {
        StopSkipping();
        gSkipForbidden.store(1);
    }
    gMsgWndState.store(std::min<uint8_t>(d.modes[SAVE_MODE_MSGWND_STATE], 2));
    gMsgWndMode.store(std::min<uint8_t>(d.modes[SAVE_MODE_MSGWND_MODE], 2));
    gMessage.wndObjShown = d.modes[SAVE_MODE_MSGWND_OBJ_SHOWN] ? 1 : 0;
    gSkipLockCount.store(d.skipLockCount);
    return c;
}

// The mouse on/off of block 3 through the main thread (no scene lock held).
void ApplyMouseChange(const MouseChange& c) {
    if (!c.change) return;
    const bool window = MainWindowExists();
    if (c.on) {
        if (window && !c.captured) SendMainThreadRequest(WM_COMMAND, WMC_RELEASE, 0);
        gMouseOn.store(1);
        SendCursorRequest(WMC_SHOW_CURSOR);
    } else {
        if (window && c.captured) SendMainThreadRequest(WM_COMMAND, WMC_CAPTURE, 0);
        gMouseOn.store(0);
        SendCursorRequest(WMC_HIDE_CURSOR);
    }
}

// Block 15: every channel's settings; an endless sound that played comes back from its start
// over the ramp, everything else fades out.
void RestoreSaveAudio(const LocalSaveData& d) {
    for (uint32_t ch = 0; ch < d.channels.size(); ++ch) {
        const SavedAudioChannel& a = d.channels[ch];
        SetAudioRepeat(ch, a.repeat);
        SetAudioFadeInTime(ch, a.fadeInTicks);
        SetAudioFadeOutTime(ch, a.fadeOutTicks);
        SetAudioFadeMode(ch, a.fadeMode);
        SetAudioCrossFadeInVolume(ch, a.crossFadeInVolume);
        if (a.resume && a.repeat == -1 && !a.file.empty())
            PlayAudioChannelRange(ch, a.displayName.c_str(), a.file.c_str(), a.offset, a.size, 0, 1);
        else
            StopAudioChannel(ch, 1);
    }
}

}  // namespace

void ApplyLocalSave(ScriptEngine& engine, LocalSaveData& d, std::vector<std::string>* missing) {
    PreparedSaveImages prepared;
    PrepareImages(engine, d, &prepared, missing);
    PrepareSaveSelectionWindow(engine, d, missing);
    const uint32_t k = CurrentLocalSaveCounts().selectionCapacity;
    MouseChange mouse;
    std::vector<int32_t> players;
    {
        CriticalLockGuard buttons(gButtonLock);
        EndSceneWorkers();
        ApplyLocalSaveScript(engine, d);
        {
            CriticalLockGuard objs(gObjLock);
            BeginSceneBatch();
            RestoreSaveCgbs(d, prepared);
            RestoreSaveMasks(prepared);
            RestoreSaveObjects(d, prepared);
            RestoreSaveMessageImages(d);
            RestoreSaveMessageState(engine, d, k, ResumesAtPageWait(engine));
            RestoreSaveSelection(d, k);
            RepictureOpenSelection(engine);
            SetSceneBackgroundColor(d.background[0], d.background[1], d.background[2]);
            AddDirtyRect(RECT{0, 0, int32_t(gScreen.gameWidth), int32_t(gScreen.gameHeight)});
            for (int32_t i = 0; i < gScreen.objCount; ++i)
                for (const ObjLayer* l : {&gScreen.objs[i].layerA, &gScreen.objs[i].layerB})
                    if (l->image.HasImage() && l->aniMoveSource == 1 && l->aniMoveMode == 2) {
                        players.push_back(i);
                        break;
                    }
        }
        RestoreSaveKeyTables(d);
        RestoreSaveKeyInputStack(d);
        RestoreSaveBacklog(d);
        RestoreSaveIcons(d);
        RestoreSaveAllCount(engine, d);
        RestoreSaveButtons(d, CurrentLocalSaveCounts().buttonCount);
        mouse = RestoreSaveModes(d);
        // The loaded game starts with no key held, no decide pending and no skipping.
        ClearKeyTables();
        StopSkipping();
    }
    RestoreSaveAudio(d);
    ApplyMouseChange(mouse);
    RestoreSaveCursor(d);
    for (int32_t i : players) RestartObjAniMove(i, false);
    // The click icon of the saved wait goes at the next commit.
    SetClickObjState(ICON_HIDE_NOW);
}

void SetLoadLocks(ScriptEngine& engine) {
    CriticalLockGuard buttons(gButtonLock);
    gInputSuspended.store(1);
    gInsCallLock.store(1);
    gButtonLoadHold.store(1);
    engine.loadLockFrame = engine.procs[0].current ? engine.procs[0].current->serial : 0;
}

bool ReturnLeavesLoadFrame(const ScriptEngine& engine, uint16_t proc) {
    return proc == 0 && engine.loadLockFrame != 0 && engine.procs[0].current &&
           engine.procs[0].current->serial == engine.loadLockFrame;
}

void ReleaseLoadLocks(ScriptEngine& engine) {
    engine.loadLockFrame = 0;
    gInsCallLock.store(0);
    gButtonLoadHold.store(0);
    WakeButtonThread();
}

LocalLoadResult LoadSaveFile(ScriptEngine& engine, const std::string& hostPath, LocalLoadReport* report) {
    LocalLoadReport local;
    LocalLoadReport& r = report ? *report : local;
    if (gSaveBlocked.load() != 0) return LocalLoadResult::Blocked;
    HostFileReader file;
    if (hostPath.empty() || !file.Open(hostPath)) {
        r.why = "the file cannot be read";
        return LocalLoadResult::Refused;
    }
    LocalSaveData d;
    if (!ParseLocalSaveFile(file, CurrentLocalSaveCounts(), LocalSaveIdentity(), &engine, &d, &r.why))
        return LocalLoadResult::Refused;
    file.Close();
    SetLoadLocks(engine);
    ApplyLocalSave(engine, d, &r.missing);
    return r.missing.empty() ? LocalLoadResult::Loaded : LocalLoadResult::LoadedWithMissingFiles;
}
