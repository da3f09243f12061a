// Fuzz target: the local save reader's whole validation path (no state applied). The input is
// a list of patches over a valid save of a small game (3 bytes each: a u16 offset and a
// value), so that every block is reached although a save is tens of kilobytes long; an odd
// first byte also cuts the file at the offset its next two bytes give. An accepted file must
// write back to bytes that read the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "save/LocalSave.h"
#include "script/ScriptEngine.h"

namespace {

LocalSaveCounts Counts() {
    LocalSaveCounts c;
    c.diCount = 2;
    c.siCount = 1;
    c.sgCount = 1;
    c.stCount = 1;
    c.objCount = 2;
    c.cgbCount = 2;
    c.mskCount = 1;
    c.buttonCount = 1;
    c.backlogCount = 2;
    c.channelCount = 1;
    return c;
}

std::vector<uint8_t> BaseFile() {
    const LocalSaveCounts c = Counts();
    LocalSaveData d;
    d.identity = "lF";
    d.di.assign(c.diCount, 0);
    d.si.assign(c.siCount * STR_VAR_SIZE, 0);
    d.keyTables.assign(SAVE_KEY_TABLES_SIZE, 0);
    d.keyStack.assign(1, std::vector<uint8_t>(SAVE_KEY_STACK_RECORD, 0));
    d.messageState.assign(320, 0);
    d.waitState.assign(301, 0);
    d.buttons.assign(SAVE_BUTTON_HEAD + c.buttonCount * (SAVE_BUTTON_RECORD + 4), 0);
    SavedBacklogEntry e;
    e.hasVoice = true;
    e.voiceFile = "voice";
    d.backlog.push_back(e);
    d.cgbs.resize(c.cgbCount);
    d.cgbs[0].kind = 1;
    d.cgbs[0].name = "bg";
    d.cgbs[1].kind = 2;
    CreateCGImage(&d.cgbs[1].image.image, 3, 2, true);
    d.msks.assign(c.mskCount, "");
    d.objs.resize(c.objCount);
    for (SavedObj& o : d.objs) {
        o.record.assign(SAVE_OBJ_RECORD, 0);
        o.record[8272] = o.record[8273] = 0xFF;
        o.record[8274] = o.record[8275] = 0xFF;
    }
    d.objs[1].record[8272] = 0xFE;  // a stored own image
    d.objs[1].hasImage = true;
    CreateGdipCGImage(&d.objs[1].image.image, 2, 2, true);
    d.channels.resize(c.channelCount);
    d.subProcs[0].hasState = true;
    d.subProcs[0].stack.resize(2);
    d.mainStack.resize(2);
    return SerializeLocalSave(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const LocalSaveCounts counts = Counts();
    static const std::vector<uint8_t> base = BaseFile();
    std::vector<uint8_t> file = base;
    size_t at = 0;
    if (size >= 3 && (data[0] & 1)) {
        const size_t cut = (size_t(data[1]) | size_t(data[2]) << 8) * file.size() / 65536;
        file.resize(cut);
        at = 3;
    }
    for (; at + 3 <= size && !file.empty(); at += 3) {
        const size_t off = (size_t(data[at]) | size_t(data[at + 1]) << 8) * file.size() / 65536;
        file[off] = data[at + 2];
    }
    LocalSaveData d;
    std::string why;
    if (!ParseLocalSave(file.data(), file.size(), counts, "lF", nullptr, &d, &why)) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    const std::vector<uint8_t> again = SerializeLocalSave(d);
    LocalSaveData second;
    if (!ParseLocalSave(again.data(), again.size(), counts, "lF", nullptr, &second, &why)) __builtin_trap();
    if (SerializeLocalSave(second) != again) __builtin_trap();
    return 0;
}
