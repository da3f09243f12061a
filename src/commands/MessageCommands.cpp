// Message text commands ("MSGWNDTEXT", "R", "PAUSE", "NoWaitR", "D", "Click", "CheckMsgWait"),
// message window commands ("MSGWNDNAME", "SetMsgWndMode", "MsgWndShow", "MsgWndObjShow",
// "SelectMsgWnd", "MsgWndBgColor", "MsgTxtClear", "MsgWndFrameReColor", "CheckMsgWndShow") and text settings
// ("SetTextSpeed" ... "SetInsStrNo").
//
// A command that waits moves its cursor back to its own start and returns, so its process runs
// it again on a later pass. The message in progress is process-wide (gMessage).
#include "commands/MessageCommands.h"

#include <cstring>
#include <utility>

#include "commands/AudioCommands.h"
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/CriticalLock.h"
#include "common/DataFiles.h"
#include "common/ScriptHooks.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "graphics/Blend.h"
#include "graphics/CgLoad.h"
#include "graphics/Scene.h"
#include "input/InputState.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "script/ScriptGlobals.h"
#include "sound/AudioManager.h"
#include "sound/LastVoice.h"
#include "text/Backlog.h"
#include "text/EngineText.h"
#include "text/Icons.h"
#include "text/MessageText.h"
#include "text/MessageWindow.h"
#include "text/ReadFlags.h"
#include "text/Selection.h"

namespace {

constexpr const char* UNCOMMITTED_CHANGES = "直前の描画変更を処理しないままテキストを表示しました";
constexpr const char* PITCH_ERROR = "メッセージウインドウの改行幅指定にエラーがあります";
constexpr const char* TEXT_OVERFLOW = "メッセージウインドウの文字が溢れました";
constexpr const char* NAME_OVERFLOW = "メッセージウインドウキャラ名の文字が溢れました";
constexpr const char* FRAME_LOAD_FAILED = "メッセージウインドウ枠画像の読み込みに失敗しました";
constexpr const char* NAME_FRAME_LOAD_FAILED = "メッセージウインドウ名前枠画像の読み込みに失敗しました";
constexpr const char* INS_STR_ERROR = "「SetInsStrNo()」でエラー";

// The tag and read-flag index of an "R" as the already-read test finds it after a message.
constexpr uint8_t R_PATTERN[4] = {0x04, 0x0E, 0x11, 0x11};

// Takes the colour in script order and stores it blue first. Each part keeps only its low byte, so
// 256 becomes 0; a caller that wants to refuse such values must test them before, as the colour
// lock does.
ColorBGR Rgb(int32_t r, int32_t g, int32_t b) {
    return ColorBGR{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// The hooks may be unset. Auto mode then counts as not running and its state as off, and setting
// the state does nothing, so the message commands work without it.
bool AutoModeRuns() { return gScriptHooks.autoModeRunning && gScriptHooks.autoModeRunning(); }
uint8_t AutoModeState() { return gScriptHooks.autoModeState ? gScriptHooks.autoModeState() : AUTO_MODE_OFF; }
void SetAutoModeState(uint8_t s) {
    if (gScriptHooks.setAutoModeState) gScriptHooks.setAutoModeState(s);
}

// The decide pulse and where it came from.
void ClearDecide() {
    // The pulse and its two origin flags are cleared together. If the mouse flag outlived its
    // pulse, PressTakenByButton could refuse a later press that came from elsewhere while the
    // pointer rests on a button.
    gDecidePulse.store(0);
    gDecideFromKey.store(0);
    gDecideFromMouse.store(0);
}

// Skipping stops (latch, request, skipping, skip through selections).
void EndSkipping() {
    if (gScriptHooks.endSkipping) gScriptHooks.endSkipping();
    else StopSkipping();
}

// A press that belongs to a button under the pointer.
bool PressTakenByButton() {
    // A press from the keyboard does not count here, even with the pointer on a button, because
    // the test starts from the mouse flag.
    return gDecideFromMouse.load() != 0 && gInputQueries.cursorOnButton && gInputQueries.cursorOnButton();
}

// The page's voice ends with it: the voice channel stops (unless "KoeStopR" 0), and "KoeRepeat"
// and the text log have no voice to repeat or show.
void EndPageVoice() {
    // A koeStopR of 0 lets the sound play on into the next page, but the voice is forgotten all
    // the same, so the repeat icon of the next page does not offer it.
    if (gScriptAudio.koeStopR) StopAudioChannel(gSystemDat.def.voiceChannel, 0);
    ForgetLastVoice();
    if (gDebugMode.load()) {
        gDebugVoiceNo = -1;
        gDebugVoiceFile.clear();
        ClearAudioReplayFlags();
    }
}

// True while the decide input is held and no repeat deadline is left. RevealMessage takes this as
// the wish to run through the text, and not only to finish the current message.
bool DecideHeldPastRepeat() { return gDecideHold.load() != 0 && gDecideRepeatDeadline.load() == 0; }

PreciseTimer* RevealTimer() {
    // The timer is made at the first use and kept for later messages, until DestroyMessageParts
    // frees it.
    if (!gMessage.revealTimer) gMessage.revealTimer = std::make_unique<ScopedPreciseTimer>();
    return gMessage.revealTimer->get();
}

// The read-flag index of the next "R" after the cursor, when there is one within the Seen.
bool FindNextRIndex(const SeenEntry& seen, uint32_t from, uint32_t* index) {
    // The pattern starts with the code 0x0E04 of "R", low byte first, and the four bytes after the
    // pattern are the index in the same order: 2A 01 00 00 gives 0x12A, or 298.
    const std::vector<uint8_t>& img = seen.image;
    // The search goes byte by byte, not command by command, so the first place that matches
    // counts. The bound asks for all eight bytes, and written as a sum it also holds for an image
    // shorter than that, where a subtraction would wrap round.
    for (size_t i = from; i + 8 <= img.size(); ++i) {
        if (std::memcmp(&img[i], R_PATTERN, sizeof R_PATTERN) != 0) continue;
        *index = img[i + 4] | (img[i + 5] << 8) | (img[i + 6] << 16) | (static_cast<uint32_t>(img[i + 7]) << 24);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// "MSGWNDTEXT"
// ---------------------------------------------------------------------------------------------

// The first run of a message (the record, the already-read test, the text, a new page or the
// same page, the reveal clock). False when the operands could not be read.
bool StartMessage(ScriptContext& ctx, bool skipping) {
    MessageState& m = gMessage;
    ProcState* st = ctx.State();
    // A restart asks for the message to begin again although its position is unchanged; it is used
    // up here, or every later pass would begin again too.
    m.restart = 0;
    // One backlog entry per page, at its first message (the position just after the opcode).
    if (m.newPage) RecordBacklogPage(st->seenNo, st->cursor);
    // Staged drawing that was never committed is reported and then committed here, so that the
    // text does not appear over the old scene.
    if (gContinueProc.load()) {
        ShowScriptError(ctx, ToCp932(UNCOMMITTED_CHANGES));
        CommitScene(true, &gPendingTransitionMode);
    }
    // These two values mark this message as begun. BodyMsgWndText compares them on each later pass
    // and goes on with the stored text, instead of reading the operands and clearing the page once
    // more.
    m.progressSeen = st->seenNo;
    m.progressPos = ctx.commandStart;
    ReadU16(ctx);
    const uint32_t line = ReadU32(ctx);
    if (ctx.fault) return false;
    if (gDebugMode.load() && IsMainProc(ctx)) {
        st->debugLine = static_cast<int32_t>(line);
        if (gScriptHooks.setWindowTitle) {
            char title[400];
            std::snprintf(title, sizeof title, "%s  [Seen%04d (%d)]", GetGameTitle().c_str(), st->seenNo, static_cast<int>(line));
            gScriptHooks.setWindowTitle(title);
        }
    }
    m.alreadyRead = 0;
    // A message carries no read flag of its own; the "R" that closes its page does. So the index
    // is looked up ahead of the cursor, and a page read before is later shown at once by
    // RevealMessage.
    if (!skipping && IsMainProc(ctx) && m.kidokuSpeed) {
        uint32_t index = 0;
        if (FindNextRIndex(*st->seen, st->cursor, &index) && IsMessageRead(st->seen, index)) m.alreadyRead = 1;
    }
    ReadMessageText(ctx, &m.text, STR_ARG_SIZE);
    if (ctx.fault) return false;
    m.afterPause = 0;
    if (m.newPage) {
        {
            CriticalLockGuard lock(gObjLock);
            // A page starts with no leftover wish to finish at once. Later messages of the page
            // skip this block, so a finish requested for the first one holds for them too, until a
            // "PAUSE" clears it.
            m.finishNow = 0;
            m.instant = 0;
            m.showAll = 0;
            m.pageText.clear();
            ResetMessageLayers();
            // From here on messages are added to this page, until PageEnd raises the flag again.
            m.newPage = 0;
            SetMsgWndPartVisible(&gEngineText.layers[TEXT_LAYER_MESSAGE], gEngineText.msgPutFade != 0);
            SetMsgWndPartVisible(&gEngineText.layers[TEXT_LAYER_MESSAGE2], gEngineText.msgPutFade != 0);
            if (m.nameShown) {
                if (gMsgWndState.load() == 2) SetNameObjectsShownNow(gSystemDat, true);
                m.nameWndShown = 1;
            } else {
                SetNameObjectsShownNow(gSystemDat, false);
                m.nameWndShown = 0;
            }
            MarkMessageTextChanged();
        }
        // The wait stands outside the block above, so that gObjLock is free while the frame is
        // awaited.
        WaitFrameIdle();
        m.pageBuffer = m.text;
    } else {
        m.pageBuffer += m.text;
    }
    PreciseTimer* timer = RevealTimer();
    StopTimer(timer);
    ResetTimer(timer);
    // The period is the text speed in milliseconds. A speed of 0 needs no timer, since
    // RevealMessage then finishes the text in its first pass, and a skipped message of the main
    // process is finished in the same way.
    if (m.skipLatch == 0 && IsMainProc(ctx) && m.textSpeed > 0) StartTimerMs(timer, static_cast<uint32_t>(m.textSpeed));
    // One tick is put in by hand after the reset, so that the first character need not wait for a
    // full period.
    timer->count.store(1);
    m.textIndex = 0;
    m.lastResult = 0;
    // The place after the text is kept because every pass that is not the last moves the cursor
    // back to the start of the command. EndMessage restores it.
    m.afterText = st->cursor;
    return true;
}

// Draws the characters this pass lets through (all of them once the message is finished at
// once). Caller holds gObjLock.
void RevealMessage(ScriptContext& ctx) {
    MessageState& m = gMessage;
    const ColorBGR colour = MessageCharColor(m);
    PreciseTimer* timer = RevealTimer();
    for (;;) {
        // A step is taken when the timer has ticked or the message is to be finished at once;
        // without either, this round draws nothing. Clearing the count makes the next character
        // wait for a new tick.
        if (!(ReadTimerMs(timer) == 0 && !m.finishNow)) {
            timer->count.store(0);
            if (m.textIndex >= m.text.size()) {
                // With all characters drawn, the ticks still move the gradual reveal on. When
                // finishing at once this is left to DrainInstantReveal.
                if (!m.finishNow) {
                    ApplyMessageReveal();
                    MarkMessageTextChanged();
                }
            } else {
                const std::string_view rest = std::string_view(m.text).substr(m.textIndex);
                size_t n = TextCharLength(rest);
                // A length of zero or one beyond the end is replaced by all that is left. The
                // index therefore always moves forward, which the loop needs to end, and the cut
                // stays inside the text.
                if (n == 0 || n > rest.size()) n = rest.size();
                const std::string_view ch = rest.substr(0, n);
                AppendPageText(ch);
                m.lastResult = DrawMessageChar(ch, colour);
                m.textIndex += n;
                if (!m.finishNow) MarkMessageTextChanged();
            }
        }
        const bool held = DecideHeldPastRepeat();
        // The reasons to finish are tested after the step, so one that arises now takes effect in
        // the same call. With ten characters and a speed of 0, the first round draws one and sets
        // finishNow, and the loop then draws the other nine without waiting.
        if ((m.skipLatch && IsMainProc(ctx)) || m.textSpeed == 0 || HookDecidePulse() || m.showAll || m.alreadyRead ||
            gMsgWndState.load() != 2 || held || HookAutoAdvanceMode() >= 2) {
            m.finishNow = 1;
            m.instant = 1;
            // A held key is remembered beyond this message, as PageEnd accepts it in place of a
            // press and turns the page too.
            if (held) m.decideHoldFast = 1;
        }
        if (m.finishNow && m.textIndex < m.text.size()) continue;
        break;
    }
}

void EndMessage(ScriptContext& ctx, bool skipping) {
    MessageState& m = gMessage;
    StopTimer(RevealTimer());
    if (m.lastResult == TEXT_PITCH_SMALL) ShowScriptError(ctx, ToCp932(PITCH_ERROR));
    else if (m.lastResult == TEXT_OUTSIDE) ShowScriptError(ctx, ToCp932(TEXT_OVERFLOW));
    // The mark of the message in progress is removed, so that a script which jumps back to the
    // same command begins it anew and does not resume a finished text.
    m.progressSeen = MSG_NO_SEEN;
    m.progressPos = -1;
    // The press that completed the text is used up here. Left standing, it would also answer the
    // wait of the following "R" and turn the page before it could be read.
    if (!skipping) {
        ClearDecide();
        gSystemEvent.store(0);
    }
    m.firstRun = 0;
    if (ProcState* st = ctx.State()) st->cursor = m.afterText;
    SetAutoModeState(AUTO_MODE_ARMED);
    ctx.engine.clickFlag = 0;
}

void BodyMsgWndText(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    ProcState* st = ctx.State();
    if (st == nullptr || st->seen == nullptr) return;
    MessageState& m = gMessage;

    bool skipping = HookSkipping();
    // A message that follows on the same page inherits the skip of the one before, so a page is
    // not half skipped and half typed out. A "PAUSE" in between breaks this chain through
    // afterPause.
    if (!m.newPage && !m.afterPause && m.skipLatch) skipping = true;
    // firstRun separates the first pass from the repeated ones. A "Click" left from before the
    // command is dropped on the first pass; one that another process sets during later passes is
    // kept and acts as a press.
    if (!m.firstRun) {
        m.firstRun = 1;
        ctx.engine.clickFlag = 0;
    }
    m.skipLatch = ctx.engine.clickFlag ? 1 : (skipping ? 1 : 0);

    // The old page fades out first.
    if (m.newPage && !skipping && IsMainProc(ctx) && m.changeFade == 1) {
        bool fading;
        {
            CriticalLockGuard lock(gObjLock);
            CGImage* picture = MessageTextPicture();
            fading = picture != nullptr && StepMsgWndTextFade(picture);
            if (fading) MarkMessageTextChanged();
            else ResetMessageLayers();
        }
        // The fade advances one step per pass. StartMessage has not run yet, so newPage is still
        // set and the next pass comes back here until the fade is over; only then are the layers
        // cleared and the new text read.
        if (fading) {
            ctx.Rewind();
            WaitFrameIdle();
            return;
        }
    }

    const bool resume = m.progressSeen == st->seenNo && m.progressPos == static_cast<int64_t>(ctx.commandStart) && !m.restart;
    if (!resume && !StartMessage(ctx, skipping)) return;

    // The end is noticed one pass after the last character was drawn. Normally the gradual reveal
    // must have run out as well; a message finished at once leaves that to the next "R" or
    // "PAUSE", and a drawing error ends it straight away.
    if ((m.textIndex >= m.text.size() && (m.finishNow || !MessageRevealPending())) || m.lastResult != 0) {
        EndMessage(ctx, skipping);
        return;
    }
    {
        CriticalLockGuard lock(gObjLock);
        RevealMessage(ctx);
    }
    // A finished message goes on without waiting for a frame, which is what makes skipping fast.
    // The cursor moves back in either case, because the closing work is done by the next pass.
    if (!m.finishNow) WaitFrameIdle();
    ctx.Rewind();
}

// ---------------------------------------------------------------------------------------------
// "R", "NoWaitR", "PAUSE"
// ---------------------------------------------------------------------------------------------

// The reveal of a message finished at once is drained stage by stage first. True while it runs.
bool DrainInstantReveal(ScriptContext& ctx) {
    MessageState& m = gMessage;
    // instant makes sure of at least one pass, even with no stage pending, because characters
    // drawn at once were not yet marked as changed. After that it runs for as long as stages
    // remain, one per pass.
    if (!(m.finishNow && (m.instant || MessageRevealPending()))) return false;
    m.instant = 0;
    {
        CriticalLockGuard lock(gObjLock);
        ApplyMessageReveal();
        MarkMessageTextChanged();
    }
    WaitFrameIdle();
    ctx.Rewind();
    return true;
}

// Ends a page, for "R" after a press and for "NoWaitR" without one. Until the wait is over each
// pass repeats the code from the top, so what stands before the wait must bear being run many
// times.
void PageEnd(ScriptContext& ctx, const CommandInfo& info, bool waits) {
    TraceCommand(ctx, info.name);
    ReadU16(ctx);
    const uint32_t index = ReadU32(ctx);
    ProcState* st = ctx.State();
    if (ctx.fault || st == nullptr) return;
    MessageState& m = gMessage;
    if (DrainInstantReveal(ctx)) return;
    if (IsMainProc(ctx)) gMainProcClickWait.store(1);
    if (!m.firstRun) {
        m.firstRun = 1;
        ctx.engine.clickFlag = 0;
    }
    bool skipping = HookSkipping();
    // With a skip mode other than 0, skipping stops at a page that has not been read yet. The
    // local flag is cleared as well, so this page already waits for a press.
    if (skipping && gSkipMode.load() != 0 && !IsMessageRead(st->seen, index)) {
        EndSkipping();
        skipping = false;
    }
    const bool autoRuns = AutoModeRuns();
    if (autoRuns && AutoModeState() == AUTO_MODE_OFF) SetAutoModeState(AUTO_MODE_ARMED);
    if (waits) {
        const uint8_t autoAdvance = HookAutoAdvanceMode();
        // Auto-advance counts only while the window is fully shown (state 2) or the window mode is
        // not 1; in mode 1 a window in another state keeps the page waiting. The other sources do
        // not depend on the window.
        bool press = skipping || HookDecidePulse() || ctx.engine.clickFlag || (autoRuns && AutoModeState() == AUTO_MODE_ADVANCE) ||
                     m.decideHoldFast || (autoAdvance != 0 && (gMsgWndState.load() == 2 || gMsgWndMode.load() != 1));
        // The button test comes last and overrides the whole list, so a click meant for a button
        // does not turn the page.
        if (press && PressTakenByButton()) press = false;
        if (!press) {
            SetClickObjState(ICON_SHOW);
            // The repeat icon is shown only when a voice is remembered. A page without one gets
            // the end state, so that an icon from earlier does not stay.
            SetKoeRepeatObjState(gLastVoice.file.empty() ? ICON_END_OF_WAIT : ICON_SHOW);
            m.waitState = MSG_WAIT_R;
            SetMainProcWaiting(ctx, true);
            ctx.Rewind();
            return;
        }
    }
    // From here the page is over. It is marked as read only now, so a page left during its wait
    // remains unread.
    m.decideHoldFast = 0;
    MarkMessageRead(st->seen, index);
    SetClickObjState(ICON_END_OF_WAIT);
    SetAutoModeState(AUTO_MODE_OFF);
    m.newPage = 1;
    m.nameShown = 0;
    // The speaker's colour ends with the page and the default returns. A colour set by the script
    // stays in use while colorOn is set, and savedColor is what it falls back to afterwards.
    m.savedColor = m.defaultColor;
    if (!m.colorOn) m.currentColor = m.defaultColor;
    if (!skipping) ClearDecide();
    m.waitState = MSG_WAIT_NONE;
    ctx.engine.clickFlag = 0;
    m.firstRun = 0;
    SetMainProcWaiting(ctx, false);
    EndPageVoice();
    SetKoeRepeatObjState(ICON_END_OF_WAIT);
}

void BodyR(ScriptContext& c, const CommandInfo& i) { PageEnd(c, i, true); }
void BodyNoWaitR(ScriptContext& c, const CommandInfo& i) { PageEnd(c, i, false); }

// Waits like "R" but keeps the page: it has no read index, marks nothing as read, and leaves the
// name, the colours and the voice alone.
void BodyPause(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    MessageState& m = gMessage;
    if (DrainInstantReveal(ctx)) return;
    if (!m.firstRun) {
        m.firstRun = 1;
        ctx.engine.clickFlag = 0;
    }
    const bool autoRuns = AutoModeRuns();
    if (autoRuns && AutoModeState() == AUTO_MODE_OFF) SetAutoModeState(AUTO_MODE_ARMED);
    const bool skipping = HookSkipping();
    bool press = skipping || HookDecidePulse() || ctx.engine.clickFlag || (autoRuns && AutoModeState() == AUTO_MODE_ADVANCE) ||
                 HookAutoAdvanceMode() != 0;
    // Here too a mouse press on a button is taken away from the wait, whatever other reason there
    // was to go on.
    if (press && PressTakenByButton()) press = false;
    if (!press) {
        SetClickObjState(ICON_SHOW);
        m.waitState = MSG_WAIT_PAUSE;
        SetMainProcWaiting(ctx, true);
        ctx.Rewind();
        return;
    }
    SetAutoModeState(AUTO_MODE_OFF);
    // The text after the pause decides afresh whether it is skipped: the flag cuts the inherited
    // skip, and the cleared finishNow and showAll below let its characters appear one by one
    // again.
    m.afterPause = 1;
    SetClickObjState(ICON_END_OF_WAIT);
    m.waitState = MSG_WAIT_NONE;
    ctx.engine.clickFlag = 0;
    if (!skipping) ClearDecide();
    m.finishNow = 0;
    m.firstRun = 0;
    m.showAll = 0;
    SetMainProcWaiting(ctx, false);
}

void BodyD(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    StartMessageLine();
}

// Only raises the flag. A waiting "R" or "PAUSE" of another process takes it as a press at its
// next pass, and a message takes it as a skip; each clears it when done.
void BodyClick(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    ctx.engine.clickFlag = 1;
}

void BodyCheckMsgWait(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* v = ReadNumVarRef(ctx);
    // The value written is the kind of wait: that of an "R", that of a "PAUSE", or none while no
    // such command is waiting.
    if (ctx.fault || v == nullptr) return;
    *v = gMessage.waitState;
    TraceResult(ctx, *v);
}

// ---------------------------------------------------------------------------------------------
// Message window
// ---------------------------------------------------------------------------------------------

}  // namespace

WindowPictureLoader MessageCgLoader(ScriptEngine& engine) {
    const bool inArchive = engine.groupInArchive[GROUP_CG] != 0;
    // The archive flag is captured by value, so the loader holds no reference to the engine. A
    // name that resolves to no path gives false before any load is tried.
    return [inArchive](const std::string& name, CGImage* into) {
        const ResolvedFile f = ResolveDataPath(inArchive, gSystemDat.def.groupNames[GROUP_CG], name);
        return !f.path.empty() && LoadCgFromFileAny(into, f.path, f.offset, f.size);
    };
}

namespace {

// Sets the speaker name (or draws the current one again) and its colour. Caller holds gObjLock.
uint8_t SetSpeakerName(std::string_view name) {
    MessageState& m = gMessage;
    m.nameShown = 1;
    // The list of speakers ends at its first empty name. A known speaker sets nameShown to 2 and
    // brings a colour, which a script colour still outranks; an unknown name gives 1 and keeps the
    // current colour.
    for (int i = 0; i < SYSTEMDAT_SPEAKER_COUNT; ++i) {
        const char* speaker = gSystemDat.def.speakerNames[i];
        if (speaker[0] == 0) break;
        // The length is bounded by the field, because a name that fills it completely has no
        // closing zero.
        if (name == std::string_view(speaker, strnlen(speaker, sizeof gSystemDat.def.speakerNames[i]))) {
            m.nameShown = 2;
            m.savedColor = gSystemDat.def.speakerColors[i];
            if (!m.colorOn) m.currentColor = m.savedColor;
            break;
        }
    }
    m.nameColor = m.currentColor;
    m.name.assign(name.substr(0, MSG_NAME_BYTES - 1));
    return DrawMessageName(gSystemDat, m.name, m.nameColor);
}

void BodyMsgWndName(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // The backlog entry is made before the operand is read, so the cursor it stores still points
    // at the name's text.
    if (ProcState* st = ctx.State()) RecordBacklogName(st->seenNo, st->cursor);
    std::string name;
    ReadMessageText(ctx, &name, STR_ARG_SIZE);
    if (ctx.fault) return;
    uint8_t result;
    {
        CriticalLockGuard lock(gObjLock);
        result = SetSpeakerName(name);
        gScreen.batchOpen = 1;
        gScreen.composeNow = 0;
    }
    // The drawing result is carried out of the locked block and reported here, so that gObjLock is
    // not held while the error is shown.
    if (result == TEXT_OUTSIDE) ShowScriptError(ctx, ToCp932(NAME_OVERFLOW));
}

void Restage() {
    // Choices and window are staged under one hold of the lock, so no frame can be composed with
    // only one of them changed.
    CriticalLockGuard lock(gObjLock);
    RestageChoiceObjects(gMsgWndState.load());
    RestageMessageWindow(gSystemDat);
}

// The reader's window key hides and shows the choices with the window.
void ApplyWindowToggle(uint8_t newState) {
    {
        CriticalLockGuard lock(gObjLock);
        ToggleChoiceObjectsNow(newState);
    }
    ApplyMessageWindowToggle(newState);
}

void BodySetMsgWndMode(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    // 0 and 2 are kept and every other value becomes 1, so 5 or -1 selects mode 1.
    gMsgWndMode.store(v == 0 ? 0 : v == 2 ? 2 : 1);
    Restage();
}

void BodyMsgWndShow(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    // In mode 0 the window cannot be hidden: the state becomes 2 whatever the operand says.
    // Otherwise 0 and 1 are kept and other values give 2. The mode is read at this moment, so a
    // later mode change does not alter the stored state.
    gMsgWndState.store(gMsgWndMode.load() == 0 ? 2 : v == 0 ? 0 : v == 1 ? 1 : 2);
    Restage();
}

void BodyMsgWndObjShow(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    gMessage.wndObjShown = v != 0 ? 1 : 0;
    Restage();
}

// Builds window n; errors are reported after gObjLock is left.
void SelectMessageWindow(ScriptContext* ctx, ScriptEngine& engine, uint16_t n) {
    const MsgWndDef& old = gSystemDat.msgWnd[gEngineText.msgWndNo % SYSTEMDAT_MSGWND_COUNT];
    // The old sizes are taken before the window number changes, since they decide below whether
    // the text layers have to be set up again.
    const uint16_t oldW = old.textSize[0], oldH = old.textSize[1];
    gEngineText.msgWndNo = n;
    const MsgWndDef& w = gSystemDat.msgWnd[n];
    bool ok, nameFrameFailed = false;
    uint8_t nameResult = 0;
    {
        CriticalLockGuard lock(gObjLock);
        ok = BuildMessageWindow(gSystemDat, n, MessageCgLoader(engine), ctx != nullptr, &nameFrameFailed);
        if (w.textSize[0] != oldW || w.textSize[1] != oldH) {
            // A new text size means new layers. With the same size the layers stay, and only a
            // name in use is drawn again.
            SetupMessageTextLayers(&gEngineText, gSystemDat);
        } else if (gMessage.nameShown) {
            // The name is passed as a copy because SetSpeakerName assigns to gMessage.name; a view
            // of that same string would change under its hands.
            nameResult = SetSpeakerName(std::string(gMessage.name));
            const bool shown = gMsgWndState.load() == 2;
            SetNameObjectsShownNow(gSystemDat, shown);
            gMessage.nameWndShown = shown ? 1 : 0;
        }
    }
    auto report = [&](const char* utf8) {
        // Without a script context, as during start-up, there is no command to name in the error,
        // so the engine's own message is used.
        if (ctx) ShowScriptError(*ctx, ToCp932(utf8));
        else ShowEngineMessage(ToCp932(utf8));
    };
    if (!ok) report(nameFrameFailed ? NAME_FRAME_LOAD_FAILED : FRAME_LOAD_FAILED);
    if (nameResult == TEXT_OUTSIDE) report(NAME_OVERFLOW);
}

void BodySelectMsgWnd(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    // The low byte is taken before the range test, so 256 selects window 0.
    const uint16_t n = static_cast<uint16_t>(v & 0xFF);
    if (n >= SYSTEMDAT_MSGWND_COUNT) return;  // the definition has 20 records
    SelectMessageWindow(&ctx, ctx.engine, n);
}

void BodyMsgWndBgColor(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // The four operands are read from left to right: declarations in one statement are evaluated
    // in order, which would not hold for the arguments of one function call.
    const int32_t r = ReadIntArg(ctx), g = ReadIntArg(ctx), b = ReadIntArg(ctx), a = ReadIntArg(ctx);
    if (ctx.fault) return;
    CriticalLockGuard lock(gObjLock);
    gMessage.panelColor = Rgb(r, g, b);
    gMessage.panelAlpha = static_cast<uint8_t>(a);
    BeginSceneBatch();
    RepaintMessagePanels(gSystemDat);
    RepaintChoicePanels(gSystemDat);
}

void BodyMsgWndFrameReColor(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t r = ReadIntArg(ctx), g = ReadIntArg(ctx), b = ReadIntArg(ctx), a = ReadIntArg(ctx);
    if (ctx.fault) return;
    const uint8_t bgr[3] = {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
    CriticalLockGuard lock(gObjLock);
    BeginSceneBatch();
    for (uint16_t objNo : {gSystemDat.def.objMsgFrame, gSystemDat.def.objNameFrame}) {
        const int32_t n = MessageObjNo(objNo);
        if (n < 0) continue;
        // The promotion comes before layerB is looked at, so that the test for an image and the
        // fill work on the layer as it stands afterwards. An object number below zero or an object
        // without an image is passed over.
        PromoteObjLayer(n);
        ObjLayer& layer = gScreen.objs[n].layerB;
        if (!layer.image.HasImage()) continue;
        FillCgbRect(&layer.image, layer.scr, bgr);
        layer.alpha = static_cast<uint8_t>(a);
        layer.cgbNo = -2;
        gScreen.objs[n].dirty = 1;
        AddObjLayerDirtyRect(layer);
    }
}

void BodyMsgTxtClear(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    MessageState& m = gMessage;
    CriticalLockGuard lock(gObjLock);
    m.name.clear();
    StageNameObjectsHidden(gSystemDat);
    m.nameShown = 0;
    m.nameWndShown = 0;
    m.pageText.clear();
    // A picture that came through layer A is replaced by its own copy in layer B, so that the
    // old page stays in layer A until the next commit; the window's own text picture (layer B
    // only) is cleared where it is.
    if (ObjRecord* o = MessageObj(gSystemDat.def.objMsgText); o && o->layerA.image.HasImage()) {
        // The area of the old picture is noted before the release, while the layer still holds its
        // rectangle.
        AddObjLayerDirtyRect(o->layerB);
        ReleaseObjLayer(&o->layerB);
        CopyObjLayerDeep(&o->layerB, o->layerA);
        o->dirty = 1;
    }
    ResetMessageLayers();
    if (ObjRecord* o = MessageObj(gSystemDat.def.objMsgText)) o->dirty = 1;
    m.instant = 0;
    BeginSceneBatch();
}

void BodyCheckMsgWndShow(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t* v = ReadNumVarRef(ctx);
    if (ctx.fault || v == nullptr) return;
    *v = gMsgWndState.load();
    TraceResult(ctx, *v);
}

// ---------------------------------------------------------------------------------------------
// Text settings
// ---------------------------------------------------------------------------------------------

void BodySetTextSpeed(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    // No range is enforced: 0 shows messages at once, and a positive value is the time per
    // character in milliseconds. A timer already running keeps its period; the next message takes
    // the new one.
    if (!ctx.fault) gMessage.textSpeed = v;
}

void BodyTxtKidokuSpeed(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (!ctx.fault) gMessage.kidokuSpeed = static_cast<uint8_t>(v & 0xFF);
}

void BodySetTxtChengeFade(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    // Only the low byte decides, so 256 switches the fade off although it is not zero.
    if (!ctx.fault) gMessage.changeFade = (v & 0xFF) != 0 ? 1 : 0;
}

void BodySetTxtPutFade(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (!ctx.fault) gEngineText.msgPutFade = (v & 0xFF) != 0 ? 1 : 0;
}

void ReadRgb(ScriptContext& ctx, int32_t* r, int32_t* g, int32_t* b) {
    *r = ReadIntArg(ctx);
    *g = ReadIntArg(ctx);
    *b = ReadIntArg(ctx);
}

void BodyTxtDefaultColor(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t r, g, b;
    ReadRgb(ctx, &r, &g, &b);
    // currentColor is not touched here. PageEnd copies the default into it when a page closes,
    // unless a script colour is on.
    if (!ctx.fault) gMessage.defaultColor = Rgb(r, g, b);
}

void BodyTxtColorLock(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t r, g, b;
    ReadRgb(ctx, &r, &g, &b);
    if (ctx.fault) return;
    // One part outside 0 to 255 is enough to release the lock, so -1, 0, 0 is a way to switch it
    // off; lockedColor then keeps its old value.
    auto inByte = [](int32_t v) { return v >= 0 && v <= 255; };
    if (inByte(r) && inByte(g) && inByte(b)) {
        gMessage.lockedColor = Rgb(r, g, b);
        gMessage.colorLock = 1;
    } else {
        gMessage.colorLock = 0;
    }
}

void BodyTxtColorOn(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    int32_t r, g, b;
    ReadRgb(ctx, &r, &g, &b);
    if (ctx.fault) return;
    gMessage.currentColor = Rgb(r, g, b);
    gMessage.colorOn = 1;
}

void BodyTxtColorOff(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    gMessage.colorOn = 0;
    // Goes back to savedColor, which is the speaker's colour if the name on this page is a known
    // one and the default colour after a page end.
    gMessage.currentColor = gMessage.savedColor;
}

void BodySetFontNo(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    // Numbers outside the 50 font records leave the font as it is.
    if (!ctx.fault && v >= 0 && v < SYSTEMDAT_FONT_COUNT) gMessage.fontNo = static_cast<uint16_t>(v);
}

void BodySetFontTypeFace(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string face = ReadStrArg(ctx);
    if (ctx.fault) return;
    CriticalLockGuard lock(gObjLock);
    RebuildScriptFonts(&gEngineText.fonts, gSystemDat.def.fonts, face);
}

void SetMessagePitch(int32_t pitch) {
    // Both message layers get the same pitch, because the shadow command exchanges them and the
    // line spacing must not change with it.
    SetTextLayerLinePitch(&gEngineText.layers[TEXT_LAYER_MESSAGE], pitch);
    SetTextLayerLinePitch(&gEngineText.layers[TEXT_LAYER_MESSAGE2], pitch);
}

void BodySetKaigyouToFont(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (ctx.fault || v < 0 || v >= SYSTEMDAT_FONT_COUNT) return;
    SetMessagePitch(MessageLinePitch(gEngineText.fonts, gSystemDat.def.fonts, static_cast<uint32_t>(v)) & 0xFFFF);
}

void BodySetKaigyouToPixel(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (!ctx.fault) SetMessagePitch(v & 0xFFFF);
}

void BodyTxtShadow(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t v = ReadIntArg(ctx);
    if (ctx.fault) return;
    const uint8_t on = v != 0 ? 1 : 0;
    // The switch works by exchanging pictures and layers, so doing it twice would undo it. A
    // request for the setting already in force must therefore end here.
    if (on == gEngineText.layers[TEXT_LAYER_MESSAGE].shadowOn) return;
    {
        CriticalLockGuard lock(gObjLock);
        // Pictures are exchanged only where both sides hold an image; the text already on screen
        // then changes its look without being drawn again.
        if (gScreen.nameShadowImage.HasImage())
            if (CGImage* p = ShownObjPicture(gSystemDat.def.objNameText); p && p->HasImage()) std::swap(*p, gScreen.nameShadowImage);
        if (gScreen.msgShadowImage.HasImage())
            if (CGImage* p = MessageTextPicture(); p && p->HasImage()) std::swap(*p, gScreen.msgShadowImage);
        if (ObjRecord* o = MessageObj(gSystemDat.def.objNameText)) o->dirty = 1;
        MarkMessageTextChanged();
    }
    WaitFrameIdle();
    // The layers follow their pictures, so that new characters go to the layer that matches what
    // is shown. The test at the top reads shadowOn from this same slot at the next call.
    std::swap(gEngineText.layers[TEXT_LAYER_MESSAGE], gEngineText.layers[TEXT_LAYER_MESSAGE2]);
    std::swap(gEngineText.layers[TEXT_LAYER_NAME], gEngineText.layers[TEXT_LAYER_NAME2]);
}

void BodySetInsStrNo(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t slot = ReadIntArg(ctx);
    uint8_t store = 0;
    uint32_t index = 0;
    ReadVarRefArg(ctx, &store, &index);
    if (ctx.fault) return;
    // Only the three string stores are accepted, which the subtraction below relies on: it turns
    // the store into a number counted from STORE_SI, so STORE_SI itself gives 0.
    if (store != STORE_SI && store != STORE_SG && store != STORE_ST) {
        ShowScriptError(ctx, ToCp932(INS_STR_ERROR));
        return;
    }
    // A slot outside the table is ignored without an error, and the test on the signed value comes
    // before the cast, where a negative number would become huge.
    if (slot < 0 || slot >= static_cast<int32_t>(MSG_PLACEHOLDER_COUNT)) return;
    ctx.engine.placeholders[static_cast<size_t>(slot)] = PlaceholderSlot{static_cast<uint8_t>(store - STORE_SI), index};
}

}  // namespace

void ConstructMessageParts(ScriptEngine& engine) {
    // The state is reset before the windows are built, since SelectMessageWindow reads the current
    // window number and whether a name is in use.
    ResetMessageState(gSystemDat);
    ResetBacklog(gSystemDat);
    gInputQueries.applyMessageWindowToggle = ApplyWindowToggle;
    gAudioCommandHooks.backlogVoice = [](ScriptContext& ctx, uint16_t voiceNo, const char* file) {
        RecordBacklogVoice(ctx.State() ? ctx.State()->seenNo : 0, voiceNo, file);
    };
    ConstructSelectionParts(engine);
    // Without the scene's tables the windows are not built, but the state and the hooks above are
    // already in place.
    if (!gScreen.tablesReady) return;
    SelectMessageWindow(nullptr, engine, 0);
    SelectSelectionWindow(nullptr, engine, 0);
}

void DestroyMessageParts() {
    // The hooks go first, so that neither input nor audio can call into parts that are being taken
    // down.
    gInputQueries.applyMessageWindowToggle = nullptr;
    gAudioCommandHooks.backlogVoice = nullptr;
    DestroySelectionParts();
    gMessage.revealTimer.reset();
}

// Some bodies work in pairs through gMessage, such as the text with "R" and "PAUSE". The code of
// "R" is also spelled out in R_PATTERN, so changing it here means changing it there.
void RegisterMessageCommands(CommandBodyTable& t) {
    t.Attach(0x0E00, BodyMsgWndName);
    t.Attach(0x0E01, BodyMsgWndText);
    t.Attach(0x0E03, BodySetInsStrNo);
    t.Attach(0x0E04, BodyR);
    t.Attach(0x0E05, BodyD);
    t.Attach(0x0E06, BodyPause);
    t.Attach(0x0E07, BodySetMsgWndMode);
    t.Attach(0x0E08, BodyMsgWndShow);
    t.Attach(0x0E09, BodyMsgWndObjShow);
    t.Attach(0x0E0A, BodySelectMsgWnd);
    t.Attach(0x0E0C, BodySetFontNo);
    t.Attach(0x0E0D, BodySetFontTypeFace);
    t.Attach(0x0E0E, BodySetKaigyouToFont);
    t.Attach(0x0E0F, BodySetKaigyouToPixel);
    t.Attach(0x0E10, BodySetTextSpeed);
    t.Attach(0x0E11, BodyTxtDefaultColor);
    t.Attach(0x0E12, BodyTxtColorLock);
    t.Attach(0x0E13, BodyTxtColorOn);
    t.Attach(0x0E14, BodyTxtColorOff);
    t.Attach(0x0E15, BodyMsgWndBgColor);
    t.Attach(0x0E16, BodyMsgTxtClear);
    t.Attach(0x0E24, BodyMsgWndFrameReColor);
    t.Attach(0x0E17, BodySetTxtChengeFade);
    t.Attach(0x0E18, BodySetTxtPutFade);
    t.Attach(0x0E1A, BodyTxtShadow);
    t.Attach(0x0E25, BodyTxtKidokuSpeed);
    t.Attach(0x0E27, BodyCheckMsgWait);
    t.Attach(0x0E28, BodyClick);
    t.Attach(0x0E29, BodyCheckMsgWndShow);
    t.Attach(0x0E2C, BodyNoWaitR);
}
