// The backlog: the pages read before, kept as where they stand in the Seen's code, not as text.
// Per page the ring holds the Seen, the position of the page's speaker name operand, the
// position just after the opcode of its first message and the voice played for it; the backlog
// screen of the scenario draws a page again from the code ("BakLogName", "BakLogText") into an
// object of its own and replays its voice ("BakLogKoe").
//
// Positions are byte offsets in the Seen's file image (as process cursors are), -1 for none.
// The ring has the game definition's backlogCount entries; entry n of the commands is the n-th
// page back, ring slot (index - n - 1) modulo the count, so at most count - 1 pages are held.
//
// A page is drawn into a picture of the backlog's own and handed to the object's layer when the
// drawing ends, so nothing is held locked between the drawing commands and a frame composed
// meanwhile never shows half a page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/SystemDat.h"
#include "graphics/CGImage.h"
#include "platform/Font.h"

struct SeenEntry;
struct TextLayer;

constexpr uint16_t BACKLOG_NO_VOICE = 0xFFFF;

struct BacklogEntry {
    uint16_t seenNo = 0;
    int32_t namePos = -1;
    int32_t textPos = -1;   // -1: an empty entry
    uint16_t voiceNo = BACKLOG_NO_VOICE;
    bool hasVoiceFile = false;
    std::string voiceFile;  // CP932
};

struct BacklogState {
    std::vector<BacklogEntry> ring;  // backlogCount entries
    uint8_t on = 1;                  // pages are recorded
    uint32_t index = 0;              // the entry being filled
    uint32_t fill = 0;               // entries recorded, at most the count - 1
    // The drawing of a page between "StartBakLog" and "EndBakLog".
    int32_t obj = -1;                // -1: no page is drawn
    uint8_t layerB = 0;              // the page goes to layer B (else A)
    CGImage page;                    // the picture drawn into
    ColorBGR colour;
    FontDef font;                    // height, width, weight and shadow of the backlog font
    std::shared_ptr<Font> face;
};

extern BacklogState gBacklog;

// A new engine: backlogCount empty entries, recording on, no drawing.
void ResetBacklog(const SystemDat& sd);
// Every entry emptied, index and fill 0 ("BakLogReset", the reset commands).
void EmptyBacklog();
bool BacklogDrawing();

// Recording (each does nothing while recording is off or the ring is empty).
// "MSGWNDNAME": the entry being filled gets the Seen and the position of the name operand.
void RecordBacklogName(uint16_t seenNo, uint32_t namePos);
// The first "MSGWNDTEXT" of a page: the entry gets the Seen and the text position, the ring
// moves on and the next entry is emptied.
void RecordBacklogPage(uint16_t seenNo, uint32_t textPos);
// "KoePlay": the entry being filled gets the Seen, voiceNo and a copy of file; "KoeStop" (file
// null): its voice is cleared.
void RecordBacklogVoice(uint16_t seenNo, uint16_t voiceNo, const char* file);

// Entry n, the n-th page back (null for n outside 0 .. count - 1).
const BacklogEntry* BacklogEntryAt(int64_t n);

// The messages of a page as "BakLogText" draws them: from textPos - 2, every "MSGWNDTEXT"
// (opcode and tag) up to the page's end, which is its "R" or "NoWaitR" (opcode and tag) or the
// end of the Seen. Each element is the position of a message's text (after opcode, tag and
// line number).
std::vector<uint32_t> FindBacklogPageTexts(const SeenEntry& seen, int32_t textPos);

// The backlog text layer (one of the engine's text layers).
TextLayer& BacklogLayer();
