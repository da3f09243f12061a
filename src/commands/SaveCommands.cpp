// Save and load commands (opcodes 0x0600-0x060E): the global data file, the two-step local
// save, loading, the save header's comment, time and thumbnail, its speaker name and message
// text drawn into objects, and the check for a file in the save folder. Every name is taken
// inside the save folder; a name that would leave it (an absolute path, a drive, "..") is
// refused like a file that cannot be opened.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "commands/AudioCommands.h"
#include "commands/CommandBodies.h"
#include "commands/CommandHelpers.h"
#include "common/ShellGlobals.h"
#include "platform/Platform.h"
#include "save/GlobalData.h"
#include "save/LocalLoad.h"
#include "save/LocalSave.h"
#include "save/Prefs.h"
#include "script/Readers.h"
#include "script/ScriptError.h"
#include "text/ScriptFonts.h"
#include "text/TextObjects.h"

namespace {

// The texts in this file are UTF-8 literals while the script error box takes CP932, so each one is
// converted on its way there.
void ReportFailure(ScriptContext& ctx, const char* utf8Text) { ShowScriptError(ctx, Utf8ToCp932(utf8Text)); }

// The name stays in the CP932 bytes the script supplied. The result can be empty; BodySaveFileChk
// tests for that, while the other bodies hand the path on untested and report the failure of the
// call that uses it.
std::string SaveFolderPath(const std::string& cp932Name) { return SaveFolderFilePath(gSaveFolder, cp932Name); }

// Gathers the live audio settings for both directions: BodyGlobalSave stores them, and
// BodyGlobalLoad uses them as the starting values that the file's settings are read over.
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
    // The variable's present value goes in as the starting value, so if the load leaves it alone,
    // the write at the end puts the same number back.
    uint32_t fullScreen = var ? static_cast<uint32_t>(*var) : 0;
    GlobalAudioSettings audio = CurrentAudioSettings();
    // On failure the return comes before the live audio settings and the script variable are
    // written, so both keep their values.
    if (!LoadGlobalData(ctx.engine, SaveFolderPath(name), &fullScreen, &audio)) {
        ReportFailure(ctx, "グローバルデータのロードに失敗しました");
        return;
    }
    gScriptAudio.koeStopR = audio.koeStopR;
    // The loaded list and the live table may differ in length. The shorter one sets the limit: 3
    // loaded volumes against 5 live ones change entries 0 to 2 and leave 3 and 4 as they were.
    for (size_t i = 0; i < audio.voiceVolumes.size() && i < gScriptAudio.voiceVolumes.size(); ++i)
        gScriptAudio.voiceVolumes[i] = audio.voiceVolumes[i];
    if (var) *var = static_cast<int32_t>(fullScreen);
}

void BodySaveFileChk(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    int32_t* var = ReadNumVarRef(ctx);
    if (ctx.fault || !var) return;
    // A refused name gives an empty path, which must be ruled out before the disk is asked. It
    // counts as "not there": the variable becomes 0 and no error box appears.
    const std::string path = SaveFolderPath(name);
    // A folder of that name counts as well.
    *var = !path.empty() && (HostFileExists(path) || HostDirectoryExists(path)) ? 1 : 0;
    TraceResult(ctx, *var);
}

// BodyLocalSaveCreate writes under this name and BodyGetSaveBuffCG reads the thumbnail back from
// it, so both have to use the same constant.
constexpr const char* kTempSaveName = "Save.$$$";

// First step of a local save: the data is built under the temporary name, and the script picks the
// final name later with BodyLocalSave or BodyLocalSaveEx.
void BodyLocalSaveCreate(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    // Only the low 16 bits of each size survive: 65537 becomes 1 and -1 becomes 65535.
    const uint16_t width = static_cast<uint16_t>(ReadIntArg(ctx));
    const uint16_t height = static_cast<uint16_t>(ReadIntArg(ctx));
    if (ctx.fault) return;
    // There are two ways to fail. A false return is a failed write; a true return with this flag
    // set means that saving is not possible in the present state, so the flag is looked at only
    // after the call has succeeded.
    bool blocked = false;
    if (!WriteLocalSave(ctx.engine, SaveFolderPath(kTempSaveName), width, height, &blocked))
        ReportFailure(ctx, "ローカルデータのセーブ情報構築に失敗しました");
    else if (blocked)
        ReportFailure(ctx, "現在セーブ不可能処理状態です");
}

// Year, month, day, hour, minute, second of a stored time into six variables.
void StoreTime(int32_t* const vars[6], const std::array<uint16_t, 8>& t) {
    // Words 2 and 7 of the stored time are passed over. With the words 10, 11, 12, 13, 14, 15, 16,
    // 17 the variables receive 10, 11, 13, 14, 15, 16.
    const uint16_t fields[6] = {t[0], t[1], t[3], t[4], t[5], t[6]};
    for (int i = 0; i < 6; ++i)
        if (vars[i]) *vars[i] = fields[i];
}

// Reads all six operands before looking at the fault, which also catches a fault from operands
// read earlier; that is why callers need no test of their own before this call. After false the
// pointers must not be used.
bool ReadTimeVars(ScriptContext& ctx, int32_t* vars[6]) {
    for (int i = 0; i < 6; ++i) vars[i] = ReadNumVarRef(ctx);
    return !ctx.fault;
}

// Second step of a local save: CommitSaveFile is given just the final path, so BodyLocalSaveCreate
// has to have run before it.
void BodyLocalSave(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    if (ctx.fault) return;
    if (!CommitSaveFile(ctx.engine, SaveFolderPath(name))) ReportFailure(ctx, "ローカルデータのセーブに失敗しました");
}

// The same commit as BodyLocalSave, but it also hands the save's time to the script. The six
// variables are written only once the commit has succeeded.
void BodyLocalSaveEx(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    int32_t* vars[6];
    if (!ReadTimeVars(ctx, vars)) return;
    std::array<uint16_t, 8> t{};
    if (!CommitSaveFile(ctx.engine, SaveFolderPath(name), &t)) {
        ReportFailure(ctx, "ローカルデータのセーブに失敗しました");
        return;
    }
    StoreTime(vars, t);
}

void BodySetSaveComment(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    const std::string comment = ReadStrArg(ctx);
    if (ctx.fault) return;
    // The zero fill and the limit of one byte less than the field keep a NUL at the end whatever
    // the comment's length. A longer comment is cut at that byte count, and the bytes after a
    // short one are zeros.
    uint8_t buffer[SAVE_TEXT_FIELD] = {};
    std::memcpy(buffer, comment.data(), std::min(comment.size(), sizeof buffer - 1));
    if (!WriteSaveComment(SaveFolderPath(name), buffer))
        ReportFailure(ctx, "ローカルセーブデータのコメント設定に失敗しました");
}

void BodyGetSaveComment(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    char* var = ReadStrVarRef(ctx);
    if (ctx.fault) return;
    std::array<uint8_t, 260> comment{};
    if (!ReadSaveComment(SaveFolderPath(name), &comment)) {
        ReportFailure(ctx, "ローカルセーブデータのコメント読み込みに失敗しました");
        return;
    }
    // The length search stops at the array's 260 bytes, so a stored comment that fills its field
    // without a NUL is not read past its end.
    if (var) StoreStrVar(var, std::string_view(reinterpret_cast<const char*>(comment.data()),
                                               strnlen(reinterpret_cast<const char*>(comment.data()), comment.size())));
}

void BodyGetSaveTime(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    int32_t* vars[6];
    if (!ReadTimeVars(ctx, vars)) return;
    std::array<uint16_t, 8> t{};
    if (!ReadSaveTime(SaveFolderPath(name), &t)) {
        ReportFailure(ctx, "ローカルセーブデータのセーブ時間読み込みに失敗しました");
        return;
    }
    StoreTime(vars, t);
}

void BodyLocalLoad(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    if (ctx.fault) return;
    // A refused file changes nothing; a load whose named images could not all be loaded has
    // replaced the game and is reported all the same.
    switch (LoadSaveFile(ctx.engine, SaveFolderPath(name), nullptr)) {
    case LocalLoadResult::Loaded: break;
    case LocalLoadResult::Blocked: ReportFailure(ctx, "現在ロード不可能処理状態です"); break;
    // Takes every result except Loaded and Blocked, including a load that has already replaced the
    // game, so this message does not tell that the former state is still there.
    default: ReportFailure(ctx, "ローカルデータのロードに失敗しました"); break;
    }
}

// An object number as the thumbnail commands take it (u16).
int32_t ReadObjectArg(ScriptContext& ctx) { return static_cast<uint16_t>(ReadIntArg(ctx)); }

void BodyGetSaveCG(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    const int32_t obj = ReadObjectArg(ctx);
    if (ctx.fault) return;
    if (!LoadSaveThumbnail(SaveFolderPath(name), obj))
        ReportFailure(ctx, "ローカルセーブデータのサムネイル読み込みに失敗しました");
}

// Shows the thumbnail of a save that is still under its temporary name, so it depends on the file
// that BodyLocalSaveCreate writes.
void BodyGetSaveBuffCG(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const int32_t obj = ReadObjectArg(ctx);
    if (ctx.fault) return;
    if (!LoadSaveThumbnail(SaveFolderPath(kTempSaveName), obj))
        ReportFailure(ctx, "ローカルセーブデータバッファのサムネイル読み込みに失敗しました");
}

void BodyGetSaveHeadAll(ScriptContext& ctx, const CommandInfo& info) {
    TraceCommand(ctx, info.name);
    const std::string name = ReadStrArg(ctx);
    char* comment = ReadStrVarRef(ctx);
    int32_t* vars[6];
    if (!ReadTimeVars(ctx, vars)) return;
    const int32_t obj = ReadObjectArg(ctx);
    // ReadTimeVars has already caught faults of the operands up to the sixth variable; this second
    // test covers the object number read after it.
    if (ctx.fault) return;
    std::array<uint8_t, 260> c{};
    std::array<uint16_t, 8> t{};
    // Comment and time go into locals first, so a failed read leaves the script's variables
    // unchanged.
    if (!ReadSaveHeadAll(SaveFolderPath(name), &c, &t, obj)) {
        ReportFailure(ctx, "ローカルセーブデータのセーブ情報読み込みに失敗しました");
        return;
    }
    if (comment)
        StoreStrVar(comment, std::string_view(reinterpret_cast<const char*>(c.data()),
                                              strnlen(reinterpret_cast<const char*>(c.data()), c.size())));
    StoreTime(vars, t);
}

// The stored text of a save without its line-break escapes ("\R", "\r"), up to its NUL, within
// the 512 bytes of a text buffer.
std::string StripSavedLineBreaks(const uint8_t* field, size_t n) {
    std::string out;
    const size_t len = strnlen(reinterpret_cast<const char*>(field), n);
    // The limit counts the bytes kept, not those read, so removed escapes use up no room, and 511
    // leaves space for the closing NUL.
    for (size_t i = 0; i < len && out.size() < 511; ++i) {
        if (field[i] == '\\' && i + 1 < len && (field[i + 1] == 'R' || field[i + 1] == 'r')) {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(field[i]));
    }
    return out;
}

// "GetSaveTextNameOBJ" and "GetSaveTextOBJ": the stored speaker name or message text drawn into
// an object as "TextOBJ" draws its text, with the same 16 numbers and the font face.
void SavedTextIntoObj(ScriptContext& ctx, const CommandInfo& info, bool name) {
    // Each read advances the script's cursor, so the order of the statements below is the operand
    // format and cannot be rearranged.
    TraceCommand(ctx, info.name);
    const std::string file = ReadStrArg(ctx);
    const uint16_t obj = static_cast<uint16_t>(ReadIntArg(ctx) & 0xFFFF);
    TextPictureRequest spec;
    spec.width = static_cast<uint16_t>(ReadIntArg(ctx) & 0xFFFF);
    spec.height = static_cast<uint16_t>(ReadIntArg(ctx) & 0xFFFF);
    spec.lineRules = (ReadIntArg(ctx) & 0xFF) != 0;
    // Separate statements fix the order red, green, blue; as arguments of one call the reads could
    // run in any order. Each component keeps its low 8 bits, so 256 becomes 0.
    auto colour = [&ctx] {
        ColorBGR c;
        c.r = static_cast<uint8_t>(ReadIntArg(ctx));
        c.g = static_cast<uint8_t>(ReadIntArg(ctx));
        c.b = static_cast<uint8_t>(ReadIntArg(ctx));
        return c;
    };
    spec.colour = colour();
    FontDef def;
    def.height = ReadIntArg(ctx);
    def.width = ReadIntArg(ctx);
    def.weight = ReadIntArg(ctx);
    def.shadowX = ReadIntArg(ctx);
    def.shadowY = ReadIntArg(ctx);
    def.shadowPercent = static_cast<uint8_t>(ReadIntArg(ctx));
    def.shadowColor = colour();
    const std::string face = ReadStrArg(ctx);
    // One test covers all the operands, before the save file is opened.
    if (ctx.fault) return;
    bool ok;
    if (name) {
        // The name field has 256 bytes and the message field 512, hence a branch for each with its
        // own array type.
        std::array<uint8_t, 256> field{};
        ok = ReadSaveTextName(SaveFolderPath(file), &field);
        if (ok) spec.text = StripSavedLineBreaks(field.data(), field.size());
    } else {
        std::array<uint8_t, 512> field{};
        ok = ReadSaveText(SaveFolderPath(file), &field);
        if (ok) spec.text = StripSavedLineBreaks(field.data(), field.size());
    }
    if (!ok) {
        ReportFailure(ctx, "ローカルセーブデータのテキスト読み込みに失敗しました");
        return;
    }
    std::shared_ptr<Font> font = CreateScriptFont(def.height, def.width, def.weight, face);
    // A positive height is the pitch itself; zero or a negative one takes the font's measured
    // height, or stays as given when no font could be made. So 24 gives 24, and -24 gives 28 with
    // a font measuring 28. This must come before the next line, which moves the font away and
    // leaves the pointer empty.
    spec.linePitch = def.height > 0 || !font ? def.height : font->Metrics().height;
    spec.font = MakeTextFont(def, std::move(font));
    // The object number is checked last, so when the file cannot be read either, only the file's
    // failure is reported.
    if (!CheckObjNumber(ctx, obj)) return;
    // The returned count decides how many error boxes follow, each showing the whole text; zero
    // shows none.
    const uint32_t overflow = PutTextPictureIntoObj(obj, spec);
    for (uint32_t i = 0; i < overflow; ++i) ShowScriptError(ctx, FormatCp932("画像文字の溢れ　『%s』", spec.text.c_str()));
}

void BodyGetSaveTextNameOBJ(ScriptContext& c, const CommandInfo& i) { SavedTextIntoObj(c, i, true); }
void BodyGetSaveTextOBJ(ScriptContext& c, const CommandInfo& i) { SavedTextIntoObj(c, i, false); }

}  // namespace

void RegisterSaveCommands(CommandBodyTable& t) {
    t.Attach(0x0600, BodyGlobalSave);
    t.Attach(0x0601, BodyGlobalLoad);
    t.Attach(0x0602, BodyLocalSaveCreate);
    t.Attach(0x0603, BodyLocalSave);
    t.Attach(0x0604, BodyLocalLoad);
    t.Attach(0x0605, BodySetSaveComment);
    t.Attach(0x0606, BodyGetSaveComment);
    t.Attach(0x0607, BodyGetSaveTime);
    t.Attach(0x0608, BodyGetSaveCG);
    t.Attach(0x0609, BodyGetSaveHeadAll);
    t.Attach(0x060A, BodySaveFileChk);
    t.Attach(0x060B, BodyGetSaveBuffCG);
    t.Attach(0x060C, BodyLocalSaveEx);
    t.Attach(0x060D, BodyGetSaveTextNameOBJ);
    t.Attach(0x060E, BodyGetSaveTextOBJ);
}
