// Construction and destruction of the engine, Seen loading and the key test.
#include "script/ScriptEngine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/KeyScheme.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "debug/DebugConfig.h"
#include "platform/Platform.h"
#include "script/Processes.h"
#include "script/ScriptContext.h"
#include "script/ScriptError.h"
#include "script/ScriptGlobals.h"
#include "common/ScriptHooks.h"
#include "script/ScriptRandom.h"
#include "common/DataFiles.h"

// Brings the script machine up and takes it down. ConstructScriptEngine prepares the stores and
// process slots, finds the folders and has LoadAllSeens pass the bytes of each Seen to
// AddSeenImage, which checks the header, runs the key test and only then indexes the labels. If
// that succeeds, process 0 jumps to the start Seen. Failures travel in the engine's stopped flag
// rather than as errors. Frames hold plain pointers to Seens, so teardown must clear the process
// slots before it drops the Seens.
std::atomic<uint8_t> gEngineReady{0};

namespace {

// Reads byte by byte, so neither alignment nor the byte order of the host matters. There is no
// bounds check: the caller must make sure that at + 4 does not pass the end of the image.
uint32_t ReadLe32(const std::vector<uint8_t>& img, size_t at) {
    return static_cast<uint32_t>(img[at]) | (static_cast<uint32_t>(img[at + 1]) << 8) |
           (static_cast<uint32_t>(img[at + 2]) << 16) | (static_cast<uint32_t>(img[at + 3]) << 24);
}

// Fixed-size fields may be filled to the last byte without a NUL; strnlen then stops at the field
// size.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only. Other bytes, such as those of Japanese names, must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A folder of the game: the program folder and a group or folder name from the definition
// (CP932), found case-insensitively.
std::string GameSubFolder(const char* cp932Name, size_t size) {
    // An empty name means the program folder itself.
    std::string name = FieldText(cp932Name, size);
    if (name.empty()) return gDataFolder;
    std::string utf8 = Cp932ToUtf8(name);
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    // The exact spelling is tried first, which spares the directory scan. The same path is also
    // the result when nothing matches, so callers get a path that may not exist.
    std::string exact = gDataFolder + "/" + utf8;
    if (HostDirectoryExists(exact)) return exact;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(gDataFolder, ec)) {
        if (e.is_directory(ec) && EqualsNoCase(e.path().filename().string(), utf8)) return e.path().string();
    }
    return exact;
}

// Walks the label table once: the first of equal names wins, and a name that is not ended
// inside the image, or whose offset field is cut off, ends the table.
void IndexSeenLabels(SeenEntry* seen) {
    // labelCount comes unchecked from the header. The image size is the real bound: each entry
    // takes at least 5 bytes, so an inflated count runs out of data and ends the walk.
    const std::vector<uint8_t>& img = seen->image;
    seen->labelIndex.clear();
    size_t at = SEEN_HEADER_SIZE;
    std::string decoded;
    for (uint32_t i = 0; i < seen->labelCount; ++i) {
        decoded.clear();
        bool ended = false;
        while (at < img.size()) {
            // Only the name bytes are masked, and the terminator is the byte that becomes 0 after
            // the XOR. The offset behind it is read as it stands. A one-letter name at 20 has its
            // terminator at 21 and its offset at 22 to 25, so the next entry starts at 26.
            uint8_t b = static_cast<uint8_t>(img[at++] ^ gSeenTextMask);
            if (b == 0) {
                ended = true;
                break;
            }
            decoded.push_back(static_cast<char>(b));
        }
        if (!ended || at + 4 > img.size()) return;
        seen->labelIndex.try_emplace(decoded, ReadLe32(img, at));
        at += 4;
    }
}

void SeedFromLocalTime() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    uint32_t ms = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    // The seed is the second times the millisecond: 30 s and 250 ms give 7500. It is 0 whenever
    // either factor is 0.
    SeedScriptRandom(static_cast<uint32_t>(local.tm_sec) * ms);
}

}  // namespace

// Takes the first "seen" in any letter case and reads up to four digits after it, stopping at the
// first other character: "SEEN0414.sdt" gives 414 and "seen12.sdt" gives 12. Four digits reach
// 9999 at most, so the result fits 16 bits.
uint16_t ParseSeenNumber(std::string_view fileName) {
    size_t at = std::string_view::npos;
    for (size_t i = 0; i + 4 <= fileName.size(); ++i) {
        if (EqualsNoCase(fileName.substr(i, 4), "seen")) {
            at = i + 4;
            break;
        }
    }
    if (at == std::string_view::npos) return 0;
    uint32_t v = 0;
    for (size_t i = at; i < fileName.size() && i < at + 4; ++i) {
        char c = fileName[i];
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return static_cast<uint16_t>(v);
}

// The fields are stored before they are checked, so after a false return the entry holds unusable
// values. labelCount is not tested here because the label walk stops at the end of the image.
bool ParseSeenHeader(SeenEntry* seen) {
    const std::vector<uint8_t>& img = seen->image;
    if (img.size() < SEEN_HEADER_SIZE) return false;
    seen->codeStart = ReadLe32(img, 0);
    seen->messageCount = ReadLe32(img, 4);
    seen->choiceCount = ReadLe32(img, 8);
    seen->labelCount = ReadLe32(img, 12);
    seen->keyOffset = ReadLe32(img, 16);
    // A code start equal to the image size passes: such a Seen has no code. The key offset must
    // lie strictly inside the image.
    if (seen->codeStart < SEEN_HEADER_SIZE || seen->codeStart > img.size()) return false;
    if (seen->keyOffset >= img.size()) return false;
    // The read tables are allocated from the counts: keep them to what a Seen of this size can
    // use (every message and choice point needs at least a few bytes of code).
    if (seen->messageCount > img.size() || seen->choiceCount > img.size()) return false;
    return true;
}

// Only the length of the game code enters the check, not its characters. The image must be
// writable, since the stored key is changed in place.
bool TestSeenKey(std::vector<uint8_t>& image, uint32_t keyOffset, std::string_view definitionKey,
                 std::string_view gameCode) {
    return CheckSeenKey(image.data(), image.size(), keyOffset, definitionKey, gameCode.size());
}

SeenEntry* AddSeenImage(ScriptEngine* engine, uint16_t number, std::string_view name, std::vector<uint8_t> image) {
    auto entry = std::make_unique<SeenEntry>();
    entry->number = number;
    entry->name = std::string(name);
    // The entry is held by unique_ptr, so this pointer stays valid while the seens vector grows
    // and moves its elements.
    SeenEntry* e = entry.get();
    engine->seens.push_back(std::move(entry));
    // An existing number is not replaced, even if its entry turns out empty. If the first Seen 414
    // is unreadable and a second one loads, FindSeen still returns nullptr for 414.
    engine->seenByNumber.try_emplace(number, e);
    // Unreadable bytes do not stop the engine; the entry just stays unloaded.
    if (image.empty()) return e;  // listed but empty
    e->image = std::move(image);
    std::string key = FieldText(gSystemDat.def.keyString, sizeof gSystemDat.def.keyString);
    std::string code = FieldText(gSystemDat.def.gameCode, sizeof gSystemDat.def.gameCode);
    // The order matters: the key test uses keyOffset, which is set and range-checked by the header
    // parse.
    if (!ParseSeenHeader(e) || !TestSeenKey(e->image, e->keyOffset, key, code)) {
        ShowEngineMessage(FormatCp932(script_text::KEY_MISMATCH, e->name.c_str()));
        // Dropping the image frees its memory, but the entry stays in both lists, so the returned
        // pointer remains usable.
        e->image.clear();
        e->image.shrink_to_fit();
        engine->stopped.store(1);
        return e;
    }
    e->loaded = true;
    IndexSeenLabels(e);
    // Sized from the header counts, which ParseSeenHeader has limited to the image size. All
    // messages start as unread.
    e->readFlags.assign(e->messageCount, 0);
    e->choiceMasks.assign(e->choiceCount, 0);
    return e;
}

bool LoadAllSeens(ScriptEngine* engine) {
    const char* group = gSystemDat.def.groupNames[GROUP_SEEN];
    std::string groupName = FieldText(group, sizeof gSystemDat.def.groupNames[GROUP_SEEN]);
    if (engine->groupInArchive[GROUP_SEEN]) {
        std::vector<ArchiveListEntry> list;
        if (FindInArchivesAnyExt(groupName, &list, "sdt", true)) {
            bool ok = true;
            for (const ArchiveListEntry& a : list) {
                const std::string& inner = a.name;
                std::vector<uint8_t> bytes;
                // A short read is treated like a failed one: the entry is listed without an image
                // and loading continues.
                if (!ReadHostFileRange(a.archive, a.offset, a.size, &bytes) || bytes.size() != a.size) bytes.clear();
                SeenEntry* e = AddSeenImage(engine, ParseSeenNumber(inner), inner, std::move(bytes));
                // The archive loop carries on after a mismatch, so every failing Seen gets its own
                // message; the loose loop below returns at the first.
                if (!e->loaded && engine->stopped.load()) ok = false;  // key mismatch: go on
            }
            return ok;
        }
        // The group's archives hold no Seen: nothing is loaded and nothing is said (the start
        // jump reports the missing Seen). A group without any archive goes to loose mode.
        if (ArchiveGroupExists(groupName)) return true;
    }
    std::vector<std::string> files = ListHostFiles(engine->seenFolder, "seen", ".sdt");
    // Keeps names of exactly 12 bytes, the length of "seen0414.sdt": 4 for "seen", 4 for the
    // number and 4 for the extension.
    files.erase(std::remove_if(files.begin(), files.end(), [](const std::string& f) {
                    std::string n = std::filesystem::path(f).filename().string();
                    return n.size() != 12;
                }),
                files.end());
    if (files.empty()) {
        ShowEngineMessage(ToCp932(script_text::LOAD_FAILED));
        engine->stopped.store(1);
        return false;
    }
    for (const std::string& f : files) {
        std::filesystem::path p(f);
        // Listed names may be absolute or relative to the Seen folder; both are accepted.
        std::string path = p.is_absolute() ? f : engine->seenFolder + "/" + f;
        std::string file = p.filename().string();
        std::vector<uint8_t> bytes;
        if (!ReadHostFile(path, &bytes)) bytes.clear();
        // Host names are UTF-8, while entry names are kept in CP932 because they are inserted into
        // CP932 messages.
        SeenEntry* e = AddSeenImage(engine, ParseSeenNumber(file), Utf8ToCp932(file), std::move(bytes));
        if (!e->loaded && !e->image.empty()) return false;
        if (engine->stopped.load()) return false;  // key mismatch ends the search
    }
    return true;
}

// Returns nullptr both for an unknown number and for an entry that is listed but not loaded, so
// callers need only one test.
SeenEntry* FindSeen(ScriptEngine& engine, uint16_t number) {
    auto it = engine.seenByNumber.find(number);
    if (it == engine.seenByNumber.end()) return nullptr;
    return it->second->loaded ? it->second : nullptr;
}

// The index holds plain pointers into seens and goes first. Any frame still pointing at a Seen
// must be gone before this call.
void ClearSeens(ScriptEngine& engine) {
    engine.seenByNumber.clear();
    engine.seens.clear();
}

// The result counts from codeStart, not from the start of the image. On a miss the output is left
// untouched.
bool FindSeenLabel(const SeenEntry& seen, std::string_view name, uint32_t* offset) {
    auto it = seen.labelIndex.find(name);
    if (it == seen.labelIndex.end()) return false;
    *offset = it->second;
    return true;
}

// Leaves serial and the saved wait and count values alone; NewProcState gives the serial
// afterwards.
void ConstructProcState(ProcState* state) {
    // The two timers are built by their owners (ScopedPreciseTimer); the rest starts clear.
    state->seenNo = 0;
    state->seen = nullptr;
    state->cursor = 0;
    state->debugLine = -1;
    state->ifFlag = state->waitFlag = state->countFlag = state->dispWaitFlag = 0;
    state->origin = 0;
}

// Only stops the timers. The memory belongs to the unique_ptr that holds the frame.
void DestroyProcState(ProcState* state) {
    StopTimer(state->secondCounter.get());
    StopTimer(state->waitCounter.get());
}

std::unique_ptr<ProcState> NewProcState() {
    static std::atomic<uint64_t> lastSerial{0};
    auto st = std::make_unique<ProcState>();
    ConstructProcState(st.get());
    // Adding 1 makes the first serial 1, as 0 stands for none. Relaxed order is enough because
    // only uniqueness between threads matters.
    st->serial = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    return st;
}

// Stops the timers of each frame before freeing it. The slot's lock and the engine's live count
// are not touched; the caller has to bring them up to date.
void ClearProcSlot(ProcSlot& slot) {
    for (CallFrame& f : slot.stack)
        if (f.state) DestroyProcState(f.state.get());
    slot.stack.clear();
    if (slot.current) DestroyProcState(slot.current.get());
    slot.current.reset();
}

// Counting starts at 1 because process 0 is the main process.
uint16_t CountLiveSubProcs(const ScriptEngine& engine) {
    uint16_t n = 0;
    for (uint16_t p = 1; p < SCRIPT_PROC_COUNT; ++p)
        if (engine.procs[p].current) ++n;
    return n;
}

void UpdateLiveSubProcCount(ScriptEngine& engine) { engine.liveSubProcCount.store(CountLiveSubProcs(engine)); }

void PrepareScriptEngine(ScriptEngine* engine) {
    engine->stopped.store(0);
    engine->closePosted.store(0);
    engine->tempSavePath.clear();
    const SystemDef& d = gSystemDat.def;
    AllocateVariableStores(d.diCount, d.dgCount, d.dtCount, d.siCount, d.sgCount, d.stCount);
    for (auto& p : engine->placeholders) p = PlaceholderSlot{};
    for (auto& slot : engine->procs) {
        ClearProcSlot(slot);
        slot.lock.store(-1);
    }
    engine->liveSubProcCount.store(0);
    gStopInputFirstRun.store(0);
    gStopInputNotSkipFirstRun.store(0);
    // Process 0 gets a frame without a Seen; it has nothing to fetch until JumpToSeen gives it
    // one.
    engine->procs[0].current = NewProcState();
    engine->currentProc.store(0);
    engine->keyButtonSwitch = 1;
    engine->pendingJump = PendingInProcJump{};
    engine->allCountFlag = 0;
}

void ConstructScriptEngine(ScriptEngine* engine) {
    PrepareScriptEngine(engine);
    // Which groups are packed was found by the start-up probe, before this thread began.
    for (int g = 0; g < SYSTEMDAT_GROUP_COUNT; ++g) engine->groupInArchive[g] = gGroupInArchive[g];
    engine->seenFolder = GameSubFolder(gSystemDat.def.groupNames[GROUP_SEEN], 260);
    engine->dataFolder = GameSubFolder(gSystemDat.def.dataFolder, sizeof gSystemDat.def.dataFolder);
    if (LoadAllSeens(engine) && !engine->stopped.load()) {
        if (gScriptHooks.constructEngineParts) gScriptHooks.constructEngineParts(*engine);
        // Set again after the hook, which receives the whole engine, so that the start jump begins
        // with no jump pending.
        engine->keyButtonSwitch = 1;
        engine->pendingJump = PendingInProcJump{};
        SeedFromLocalTime();
        // The hook can also have stopped the engine, hence the second test.
        if (!engine->stopped.load()) {
            ScriptContext ctx(*engine, 0, gTrace);
            JumpToSeen(ctx, gStartSeen.load());
            FreeRetiredProcStates();
        }
        // The clock of animations, effects and the frame ticker starts here, at 0.
        StopTimer(gAnimTimer.get());
        ResetTimer(gAnimTimer.get());
        StartTimerMsScaled(gAnimTimer.get());
    }
    // Set on failure too: it says that construction has ended, not that it worked. The stopped
    // flag tells the difference.
    gEngineReady.store(1);
}

void DestroyScriptEngine(ScriptEngine* engine) {
    if (!engine->tempSavePath.empty()) {
        DeleteHostFile(engine->tempSavePath);
        engine->tempSavePath.clear();
    }
    if (gScriptHooks.stopSound) gScriptHooks.stopSound();
    // A pause of 0 skips the wait after the sound has been stopped.
    if (engine->destroyPauseMs) SleepMs(engine->destroyPauseMs);
    StopTimer(gAnimTimer.get());
    for (auto& slot : engine->procs) ClearProcSlot(slot);
    ClearSeens(*engine);
    FreeVariableStores();
    // This hook runs after the frames, Seens and variable stores are gone, so it must not use
    // them.
    if (gScriptHooks.destroyEngineParts) gScriptHooks.destroyEngineParts(*engine);
    StopTimer(engine->allCountTimer.get());
    FreeRetiredProcStates();
}
