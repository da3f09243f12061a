// The global data file.
#include "save/GlobalData.h"

#include <algorithm>
#include <cstring>

#include "common/DataFiles.h"
#include "common/PreciseTimer.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "effects/EffectProtocol.h"
#include "graphics/Scene.h"
#include "input/AutoMode.h"
#include "input/InputState.h"
#include "platform/Platform.h"
#include "platform/SystemMenu.h"
#include "save/LocalSave.h"
#include "save/Prefs.h"
#include "save/SaveBytes.h"
#include "script/ScriptEngine.h"
#include "sound/AudioManager.h"
#include "text/EngineText.h"
#include "text/MessageText.h"

// Saves and restores what is kept across all saves of a game: settings, global variables and read
// marks. Saving goes from live state through CaptureGlobalData and SerializeGlobalData to the
// file; loading goes back through ParseGlobalData and ApplyGlobalData. The file holds no counts,
// so the layout is taken from the running game, and FileSize, the writer and the reader must agree
// field for field. Nothing live is changed until the whole file has been accepted.
std::atomic<uint32_t> gTimerResolutionSetting{1};

// The exact size a file of this layout must have, which ParseGlobalData compares with the real
// one. A field added to the format has to be added here too.
size_t GlobalDataLayout::FileSize() const {
    size_t n = GLOBAL_HEAD_SIZE + static_cast<size_t>(dgCount) * 4 + static_cast<size_t>(sgCount) * STR_VAR_SIZE;
    n += 1 + 1 + 1 + 1 + 4 + 1 + 1 + 1 + 1 + 1;  // option byte ... read-text speed
    // The ten bytes after the voice volumes are the selectCG entries.
    n += voiceVolumeCount + 10;
    // A read flag takes one byte and a choice mask four: a Seen with 3 messages and 2 choices adds
    // 3 + 8 = 11 bytes.
    for (uint32_t m : messageCounts) n += m;
    for (uint32_t c : choiceCounts) n += static_cast<size_t>(c) * 4;
    return n;
}

GlobalDataLayout CurrentGlobalDataLayout(const ScriptEngine& engine) {
    GlobalDataLayout l;
    l.dgCount = static_cast<uint32_t>(gDG.size());
    l.sgCount = static_cast<uint32_t>(gSG.size() / STR_VAR_SIZE);
    l.voiceVolumeCount = gSystemDat.def.voiceVolumeCount;
    for (const auto& s : engine.seens) {
        // Capturing and applying skip unloaded Seens in the same way and use the same list order,
        // which is all that ties a stored mark to its Seen. A change in what is loaded usually
        // changes the size, and the file is then refused.
        if (!s->loaded) continue;
        l.messageCounts.push_back(static_cast<uint32_t>(s->readFlags.size()));
        l.choiceCounts.push_back(static_cast<uint32_t>(s->choiceMasks.size()));
    }
    return l;
}

std::string SaveFolderFilePath(const std::string& saveFolder, std::string_view cp932Name) {
    return PrefsFilePath(saveFolder, cp932Name);
}

std::string GlobalDataIdentity() {
    const char* code = gSystemDat.def.gameCode;
    // strnlen stops at the end of the field, so a code that fills it without a closing zero is
    // read correctly. A code "ABC" gives "gABC".
    return "g" + std::string(code, strnlen(code, sizeof gSystemDat.def.gameCode));
}

// The order of these writes is the file format; ParseGlobalData reads in the same order.
std::vector<uint8_t> SerializeGlobalData(const GlobalDataImage& g) {
    ByteWriter w;
    w.U8(g.renderMode);
    w.U32(g.frameIntervalMs);
    w.U32(g.effectTickMs);
    w.U8(g.instanceOption);
    w.U8(g.highPriority);
    w.U32(g.timerResolution);
    w.U8(g.timerQueueMode);
    w.U32(g.gameSpeedLevel);
    w.U32(g.movieSpeedExempt);
    w.U32(g.definitionWord);
    w.Text(g.identity, GLOBAL_IDENTITY_SIZE);
    for (int32_t v : g.dg) w.I32(v);
    // Rounds up to whole string slots: one byte beyond a full slot is padded to the next, while an
    // exact multiple gets no padding.
    size_t sgBytes = (g.sg.size() + STR_VAR_SIZE - 1) / STR_VAR_SIZE * STR_VAR_SIZE;
    w.Bytes(g.sg.data(), g.sg.size());
    w.Zeros(sgBytes - g.sg.size());
    w.U8(g.optionByte);
    w.U8(g.fullScreen);
    w.U8(g.msgWndMode);
    w.U8(g.skipMode);
    w.U32(g.textSpeed);
    w.U8(g.textChangeFade);
    w.U8(g.textPutFade);
    w.U8(g.koeStopR);
    w.U8(g.autoModeVoiceWait);
    w.U8(g.readTextSpeed);
    w.Bytes(g.voiceVolumes.data(), g.voiceVolumes.size());
    w.Bytes(g.selectCG.data(), g.selectCG.size());
    w.Bytes(g.readFlags.data(), g.readFlags.size());
    for (uint32_t m : g.choiceMasks) w.U32(m);
    return std::move(w.Bytes());
}

// Checks the settings, then the identity, then the size, so a file of another game is reported as
// such and not as one of the wrong size. On failure *out may be partly filled and must not be
// used.
bool ParseGlobalData(const uint8_t* data, size_t size, const GlobalDataLayout& layout, std::string_view identity,
                     GlobalDataImage* out, std::string* why) {
    auto fail = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    ByteReader r(data, size);
    GlobalDataImage& g = *out;
    g.renderMode = r.U8();
    g.frameIntervalMs = r.U32();
    g.effectTickMs = r.U32();
    g.instanceOption = r.U8();
    g.highPriority = r.U8();
    g.timerResolution = r.U32();
    g.timerQueueMode = r.U8();
    g.gameSpeedLevel = r.U32();
    g.movieSpeedExempt = r.U32();
    g.definitionWord = r.U32();
    if (!r.Ok()) return fail("the file ends inside its settings");
    char id[GLOBAL_IDENTITY_SIZE];
    r.Bytes(id, sizeof id);
    if (!r.Ok()) return fail("the file ends inside its identity");
    // The identity field compares as the C string it holds; bytes after its zero are ignored.
    if (std::memchr(id, 0, sizeof id) == nullptr || identity != std::string_view(id))
        return fail("the file belongs to another game");
    g.identity.assign(id);
    // From here on the sizes come from the layout and are known to match the file, before any
    // vector is resized.
    if (size != layout.FileSize()) return fail("the file does not fit this game's counts");
    g.dg.resize(layout.dgCount);
    for (int32_t& v : g.dg) v = r.I32();
    g.sg.resize(static_cast<size_t>(layout.sgCount) * STR_VAR_SIZE);
    r.Bytes(g.sg.data(), g.sg.size());
    g.optionByte = r.U8();
    g.fullScreen = r.U8();
    g.msgWndMode = r.U8();
    g.skipMode = r.U8();
    g.textSpeed = r.U32();
    g.textChangeFade = r.U8();
    g.textPutFade = r.U8();
    g.koeStopR = r.U8();
    g.autoModeVoiceWait = r.U8();
    g.readTextSpeed = r.U8();
    g.voiceVolumes.resize(layout.voiceVolumeCount);
    r.Bytes(g.voiceVolumes.data(), g.voiceVolumes.size());
    r.Bytes(g.selectCG.data(), g.selectCG.size());
    // The marks of all Seens lie end to end, so only the totals matter here; ApplyGlobalData
    // splits them up again.
    size_t flags = 0, masks = 0;
    for (uint32_t m : layout.messageCounts) flags += m;
    for (uint32_t c : layout.choiceCounts) masks += c;
    g.readFlags.resize(flags);
    r.Bytes(g.readFlags.data(), flags);
    g.choiceMasks.resize(masks);
    for (uint32_t& m : g.choiceMasks) m = r.U32();
    // Catches a reader and FileSize that disagree, whether bytes are missing or left over.
    if (!r.Ok() || r.Left() != 0) return fail("the file does not fit this game's counts");
    return true;
}

GlobalDataImage CaptureGlobalData(const ScriptEngine& engine, const GlobalAudioSettings& audio, uint8_t fullScreen) {
    GlobalDataImage g;
    g.renderMode = gRenderMode;
    g.frameIntervalMs = gFrameIntervalMs.load();
    g.effectTickMs = EffectTickMs();
    g.instanceOption = gAudioManager.instanceOption.load();
    g.highPriority = gHighPriority.load();
    g.timerResolution = gTimerResolutionSetting.load();
    g.timerQueueMode = gTimerQueueMode.load();
    g.gameSpeedLevel = gGameSpeedLevel.load();
    g.movieSpeedExempt = gMovieSpeedExempt.load();
    g.definitionWord = gSystemDat.def.formatId;
    g.identity = GlobalDataIdentity();
    g.dg = gDG;
    g.sg = gSG;
    g.optionByte = gPickFullscreenMode.load() != 0 ? 1 : 0;
    g.fullScreen = fullScreen;
    g.msgWndMode = gMsgWndMode.load();
    g.skipMode = gSkipMode.load();
    g.textSpeed = static_cast<uint32_t>(gMessage.textSpeed);
    g.textChangeFade = gMessage.changeFade;
    g.textPutFade = gEngineText.msgPutFade;
    g.koeStopR = audio.koeStopR;
    g.autoModeVoiceWait = gAutoVoiceWait.load();
    g.readTextSpeed = gMessage.kidokuSpeed;
    g.voiceVolumes = audio.voiceVolumes;
    // The list must have exactly the length the layout expects: missing volumes become 100 and
    // surplus ones are cut.
    g.voiceVolumes.resize(gSystemDat.def.voiceVolumeCount, 100);
    for (size_t i = 0; i < g.selectCG.size(); ++i) g.selectCG[i] = gSelectCG[i].load();
    for (const auto& s : engine.seens) {
        if (!s->loaded) continue;
        g.readFlags.insert(g.readFlags.end(), s->readFlags.begin(), s->readFlags.end());
        g.choiceMasks.insert(g.choiceMasks.end(), s->choiceMasks.begin(), s->choiceMasks.end());
    }
    return g;
}

void ApplyGlobalData(ScriptEngine& engine, const GlobalDataImage& g, GlobalAudioSettings* audio) {
    // Settings; the render mode is kept by the preference file alone.
    const uint32_t oldInterval = gFrameIntervalMs.load();
    const uint32_t oldTick = EffectTickMs();
    TakeFrameIntervalMs(g.frameIntervalMs);
    // A zero tick leaves the current one in place, as a zero timer resolution does below.
    if (g.effectTickMs != 0) SetEffectTickMs(g.effectTickMs);
    gAudioManager.instanceOption.store(g.instanceOption);
    SetSystemMenuItemChecked(MENU_ITEM_INSTANCE_OPTION_OFF, g.instanceOption == 0);
    gHighPriority.store(g.highPriority);
    SetProcessHighPriority(g.highPriority == 1);
    SetSystemMenuItemChecked(MENU_ITEM_HIGH_PRIORITY_OFF, g.highPriority == 0);
    if (g.timerResolution != 0) {
        gTimerResolutionSetting.store(g.timerResolution);
        SetTimerResolution(g.timerResolution);
    }
    // Reads the live setting, not the image, because a zero in the file has left the earlier value
    // standing.
    SetSystemMenuItemChecked(MENU_ITEM_TIMER_RESOLUTION, gTimerResolutionSetting.load() != 1);
    SetTimerQueueMode(g.timerQueueMode);
    SetSystemMenuItemChecked(MENU_ITEM_TIMER_QUEUE, g.timerQueueMode != 0);
    // A level above the maximum is lowered to it, so exactly one speed item in the loop below ends
    // up checked.
    const uint32_t level = std::min(g.gameSpeedLevel, GAME_SPEED_LEVEL_MAX);
    gGameSpeedLevel.store(level);
    for (uint32_t i = 0; i <= GAME_SPEED_LEVEL_MAX; ++i)
        SetSystemMenuItemChecked(static_cast<uint16_t>(MENU_ITEM_SPEED_FIRST + i), i == level);
    gMovieSpeedExempt.store(g.movieSpeedExempt != 0 ? 1 : 0);
    SetTimerSpeedExempt(gAniMoveTimer.get(), g.movieSpeedExempt != 0 ? 1 : 0);
    SetSystemMenuItemChecked(MENU_ITEM_MOVIE_SPEED, g.movieSpeedExempt == 0);

    // Variables.
    std::copy_n(g.dg.begin(), std::min(g.dg.size(), gDG.size()), gDG.begin());
    std::copy_n(g.sg.begin(), std::min(g.sg.size(), gSG.size()), gSG.begin());
    // Puts a zero in the last byte of each slot, so a string from the file cannot run on into the
    // next one.
    for (size_t at = STR_VAR_SIZE - 1; at < gSG.size(); at += STR_VAR_SIZE) gSG[at] = 0;  // every string ends

    gPickFullscreenMode.store(g.optionByte != 0 ? 1 : 0);
    SetSystemMenuItemChecked(MENU_ITEM_OPTION, g.optionByte == 0);
    // A larger value is ignored and the current mode stays.
    if (g.msgWndMode <= 2) gMsgWndMode.store(g.msgWndMode);
    gSkipMode.store(g.skipMode);
    // The text settings, as their commands leave them (the fades 0 or 1).
    gMessage.textSpeed = static_cast<int32_t>(g.textSpeed);
    gMessage.changeFade = g.textChangeFade != 0 ? 1 : 0;
    gEngineText.msgPutFade = g.textPutFade != 0 ? 1 : 0;
    gAutoVoiceWait.store(g.autoModeVoiceWait);
    gMessage.kidokuSpeed = g.readTextSpeed;
    if (audio) {
        audio->koeStopR = g.koeStopR;
        audio->voiceVolumes = g.voiceVolumes;
    }
    for (size_t i = 0; i < g.selectCG.size(); ++i) gSelectCG[i].store(g.selectCG[i]);

    // Read marks, Seen by Seen in list order.
    size_t flagAt = 0, maskAt = 0;
    for (auto& s : engine.seens) {
        if (!s->loaded) continue;
        // Takes at most what is left in the image. With 5 stored flags, 3 already used and a Seen
        // of 4, it copies min(4, 5 - 3) = 2. The inner min keeps the unsigned subtraction from
        // wrapping.
        size_t nf = std::min(s->readFlags.size(), g.readFlags.size() - std::min(flagAt, g.readFlags.size()));
        std::copy_n(g.readFlags.begin() + static_cast<ptrdiff_t>(flagAt), nf, s->readFlags.begin());
        // Moves on by the Seen's full count, not by the number copied, to stay in step with how
        // the marks were written.
        flagAt += s->readFlags.size();
        size_t nm = std::min(s->choiceMasks.size(), g.choiceMasks.size() - std::min(maskAt, g.choiceMasks.size()));
        std::copy_n(g.choiceMasks.begin() + static_cast<ptrdiff_t>(maskAt), nm, s->choiceMasks.begin());
        maskAt += s->choiceMasks.size();
    }

    // Compares the live values after applying, so a setting the file left alone causes no write.
    if (gFrameIntervalMs.load() != oldInterval || EffectTickMs() != oldTick) {
        const std::string prefs = GamePrefsFilePath();
        if (!prefs.empty()) WritePrefsSettings(prefs, gFrameIntervalMs.load(), EffectTickMs());
    }
}

bool SaveGlobalData(const ScriptEngine& engine, const std::string& hostPath, const GlobalAudioSettings& audio,
                    uint8_t fullScreen) {
    if (hostPath.empty()) return false;
    const std::vector<uint8_t> bytes = SerializeGlobalData(CaptureGlobalData(engine, audio, fullScreen));
    RemoveStraySaveTemps(hostPath);
    return WriteHostFileAtomic(hostPath, bytes.data(), bytes.size());
}

// True does not mean that something was loaded: a missing file or one of a single byte also
// succeeds and leaves *fullScreen and *audio as they were. The full screen setting is only handed
// back, for the caller to act on.
bool LoadGlobalData(ScriptEngine& engine, const std::string& hostPath, uint32_t* fullScreen,
                    GlobalAudioSettings* audio, std::string* why) {
    if (hostPath.empty()) {
        if (why) *why = "the name is not allowed";
        return false;
    }
    const int64_t size = GetHostFileSize(hostPath);
    if (size < 0 || size == 1) return true;  // first start, or the file WritePrefsByte creates
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(hostPath, &bytes)) {
        if (why) *why = "the file cannot be read";
        return false;
    }
    // Tested again on the bytes really read, since the size was asked for in a separate step. An
    // empty file is not let through here and fails in ParseGlobalData.
    if (bytes.size() == 1) return true;
    GlobalDataImage image;
    if (!ParseGlobalData(bytes.data(), bytes.size(), CurrentGlobalDataLayout(engine), GlobalDataIdentity(), &image, why))
        return false;
    ApplyGlobalData(engine, image, audio);
    if (fullScreen) *fullScreen = image.fullScreen;
    return true;
}
