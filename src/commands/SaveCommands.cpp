// Save and load commands (opcodes 0x0600-0x060E): the global data file and the checks on the
// save folder. Every name is taken inside the save folder; a name that would leave it (an
// absolute path, a drive, "..") is refused like a file that cannot be opened.
#include <string>

#include "commands/AudioCommands.h"
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/ShellGlobals.h"
#include "platform/Platform.h"
#include "save/GlobalData.h"
#include "save/Prefs.h"
#include "script/Readers.h"
#include "script/ScriptError.h"

namespace {

void ReportFailure(ScriptContext& ctx, const char* utf8Text) { ShowScriptError(ctx, Utf8ToCp932(utf8Text)); }

std::string SaveFolderPath(const std::string& cp932Name) { return SaveFolderFilePath(gSaveFolder, cp932Name); }

GlobalAudioSettings CurrentAudioSettings() {
    GlobalAudioSettings a;
    a.koeStopR = gScriptAudio.koeStopR;
    a.voiceVolumes = gScriptAudio.voiceVolumes;
    return a;
}

void BodyGlobalSave(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    if (ctx.fault) return;
    const uint8_t fullScreen = IsMainWindowFullScreen() ? 1 : 0;
    if (!SaveGlobalData(ctx.engine, SaveFolderPath(name), CurrentAudioSettings(), fullScreen))
        ReportFailure(ctx, "グローバルデータのセーブに失敗しました");
}

void BodyGlobalLoad(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    int32_t* var = ReadNumVarRef(ctx);
    if (ctx.fault) return;
    uint32_t fullScreen = var ? static_cast<uint32_t>(*var) : 0;
    GlobalAudioSettings audio = CurrentAudioSettings();
    if (!LoadGlobalData(ctx.engine, SaveFolderPath(name), &fullScreen, &audio)) {
        ReportFailure(ctx, "グローバルデータのロードに失敗しました");
        return;
    }
    gScriptAudio.koeStopR = audio.koeStopR;
    for (size_t i = 0; i < audio.voiceVolumes.size() && i < gScriptAudio.voiceVolumes.size(); ++i)
        gScriptAudio.voiceVolumes[i] = audio.voiceVolumes[i];
    if (var) *var = static_cast<int32_t>(fullScreen);
}

void BodySaveFileChk(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    int32_t* var = ReadNumVarRef(ctx);
    if (ctx.fault || !var) return;
    const std::string path = SaveFolderPath(name);
    // A folder of that name counts as well.
    *var = !path.empty() && (HostFileExists(path) || HostDirectoryExists(path)) ? 1 : 0;
    TraceResult(ctx, *var);
}

}  // namespace

void RegisterSaveCommands(CommandBodyTable& t) {
    t.Attach(0x0600, BodyGlobalSave);
    t.Attach(0x0601, BodyGlobalLoad);
    t.Attach(0x060A, BodySaveFileChk);
}
