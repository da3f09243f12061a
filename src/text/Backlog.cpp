// The backlog ring and the page scan.
#include "text/Backlog.h"

#include <cstring>

#include "common/KeyScheme.h"
#include "script/ScriptEngine.h"
#include "text/EngineText.h"

BacklogState gBacklog;

namespace {

// Opcodes and the tag that follows them in the code.
constexpr uint8_t MSGWNDTEXT_BYTES[4] = {0x01, 0x0E, 0x11, 0x11};
constexpr uint8_t R_BYTES[4] = {0x04, 0x0E, 0x11, 0x11};
constexpr uint8_t NOWAITR_BYTES[4] = {0x2C, 0x0E, 0x11, 0x11};
// Opcode, tag and the u32 line number before a message's text.
constexpr uint32_t MESSAGE_HEAD_BYTES = 8;

void EmptyEntry(BacklogEntry* e) { *e = BacklogEntry{}; }

// Counting an empty ring as not recording also keeps the recorders' modulo by the ring size from
// dividing by zero.
bool Recording() { return gBacklog.on != 0 && !gBacklog.ring.empty(); }

}  // namespace

void ResetBacklog(const SystemDat& sd) {
    BacklogState& b = gBacklog;
    b.ring.assign(sd.def.backlogCount, BacklogEntry{});
    b.on = 1;
    b.index = 0;
    b.fill = 0;
    b.obj = -1;
    b.layerB = 0;
    FreeCGImage(&b.page);
    b.face.reset();
}

// The recording switch and a drawing in progress stay as they are.
void EmptyBacklog() {
    for (BacklogEntry& e : gBacklog.ring) EmptyEntry(&e);
    gBacklog.index = 0;
    gBacklog.fill = 0;
}

bool BacklogDrawing() { return gBacklog.obj >= 0; }

// Does not move the ring on, so a second name before the page's first message replaces the first.
void RecordBacklogName(uint16_t seenNo, uint32_t namePos) {
    if (!Recording()) return;
    BacklogEntry& e = gBacklog.ring[gBacklog.index % gBacklog.ring.size()];
    e.seenNo = seenNo;
    e.namePos = static_cast<int32_t>(namePos);
}

void RecordBacklogPage(uint16_t seenNo, uint32_t textPos) {
    if (!Recording()) return;
    BacklogState& b = gBacklog;
    const uint32_t count = static_cast<uint32_t>(b.ring.size());
    BacklogEntry& e = b.ring[b.index % count];
    e.seenNo = seenNo;
    e.textPos = static_cast<int32_t>(textPos);
    // With 4 slots and index 3, the page stays in slot 3, index wraps to 0 and the oldest page
    // there is emptied, so its name or voice cannot turn up in the next page.
    b.index = (b.index + 1) % count;
    EmptyEntry(&b.ring[b.index]);
    // The slot being filled is not counted: with 4 slots fill stops at 3.
    if (b.fill + 1 < count) ++b.fill;
}

void RecordBacklogVoice(uint16_t seenNo, uint16_t voiceNo, const char* file) {
    if (!Recording()) return;
    BacklogEntry& e = gBacklog.ring[gBacklog.index % gBacklog.ring.size()];
    // Only the voice is cleared; the entry's Seen and positions stay, and both numbers passed in
    // are ignored.
    if (file == nullptr) {
        e.voiceNo = BACKLOG_NO_VOICE;
        e.hasVoiceFile = false;
        e.voiceFile.clear();
        return;
    }
    e.seenNo = seenNo;
    e.voiceNo = voiceNo;
    e.hasVoiceFile = true;
    e.voiceFile = file;
}

const BacklogEntry* BacklogEntryAt(int64_t n) {
    const int64_t count = static_cast<int64_t>(gBacklog.ring.size());
    if (n < 0 || n >= count) return nullptr;
    // Signed arithmetic, as the difference may fall below zero: with 4 slots and index 1, n = 2
    // gives -2 and, after adding the count, slot 2. The largest n, 3, lands on the slot being
    // filled. Slots not yet recorded are returned too, with textPos -1.
    int64_t slot = (static_cast<int64_t>(gBacklog.index) - n - 1) % count;
    if (slot < 0) slot += count;
    return &gBacklog.ring[static_cast<size_t>(slot)];
}

std::vector<uint32_t> FindBacklogPageTexts(const SeenEntry& seen, int32_t textPos) {
    std::vector<uint32_t> texts;
    const std::vector<uint8_t>& img = seen.image;
    if (textPos < 2) return texts;
    // textPos stands after the two opcode bytes, so the scan begins on the opcode itself: textPos
    // 102 starts at 100 and yields the first text at 108.
    for (size_t i = static_cast<size_t>(textPos) - 2; i + sizeof R_BYTES <= img.size();) {
        const uint8_t* at = &img[i];
        if (std::memcmp(at, R_BYTES, 4) == 0 || std::memcmp(at, NOWAITR_BYTES, 4) == 0) break;
        if (std::memcmp(at, MSGWNDTEXT_BYTES, 4) == 0 && i + MESSAGE_HEAD_BYTES <= img.size()) {
            const uint32_t text = static_cast<uint32_t>(i + MESSAGE_HEAD_BYTES);
            texts.push_back(text);
            // On after the text (its bytes end at the first that unmasks to 0).
            size_t j = text;
            while (j < img.size() && (img[j] ^ gSeenTextMask) != 0) ++j;
            // Skipping the text with its end byte keeps text bytes that happen to look like an
            // opcode from being taken for a message or the page's end.
            i = j + 1;
            continue;
        }
        // Other code is not decoded, just stepped over byte by byte until a pattern matches.
        ++i;
    }
    return texts;
}

TextLayer& BacklogLayer() { return gEngineText.layers[TEXT_LAYER_BACKLOG]; }
