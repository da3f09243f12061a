// The message text path from scrambled script bytes to ink: the reader expands placeholders
// (bytes 1-26 stand for string variables, whose contents here are fuzzer bytes with no NUL
// promised inside their element), keeps CP932 pairs whole (a lead byte at the end included),
// cuts at the operand size, and each text read is then laid out and drawn character by
// character into a small text layer with the stub font, as a message is shown.
//
// Layout: byte 0 and 1 choose the layer's size and flags, bytes 2-27 the placeholder slots
// (kind in the top bits, index in the low), then the string variables' bytes (16 variables of
// each kind, 250 bytes each, taken in turn while the input lasts, up to a 0xFF byte), and the
// rest is the message stream, scrambled as in a Seen; each NUL ends one text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/KeyScheme.h"
#include "common/SystemDat.h"
#include "platform/Platform.h"
#include "script/Readers.h"
#include "script/ScriptEngine.h"
#include "script/ScriptGlobals.h"
#include "text/TextLayer.h"

namespace {

constexpr uint32_t kVars = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 + MSG_PLACEHOLDER_COUNT) return 0;
    static bool once = [] {
        gSystemDat.def.diCount = gSystemDat.def.dgCount = gSystemDat.def.dtCount = kVars;
        gSystemDat.def.siCount = gSystemDat.def.sgCount = gSystemDat.def.stCount = kVars;
        return true;
    }();
    (void)once;
    ScriptEngine engine;
    engine.destroyPauseMs = 0;
    PrepareScriptEngine(&engine);

    const uint8_t flags = data[0];
    for (uint32_t i = 0; i < MSG_PLACEHOLDER_COUNT; ++i) {
        const uint8_t b = data[2 + i];
        engine.placeholders[i].kind = uint8_t(b >> 6);      // 3 is out of range on purpose
        engine.placeholders[i].index = b & 0x3F;            // past the 16 variables too
    }
    size_t at = 2 + MSG_PLACEHOLDER_COUNT;
    // String variables: fuzzer bytes, the element's last byte left as it is (NUL).
    for (uint8_t store = STORE_SI; store <= STORE_ST && at < size; ++store)
        for (uint32_t v = 0; v < kVars && at < size; ++v) {
            char* p = FindStrVar(store, v);
            size_t n = 0;
            while (at < size && data[at] != 0xFF && n + 1 < STR_VAR_SIZE) p[n++] = char(data[at++]);
            if (at < size) ++at;
        }

    SeenEntry seen;
    seen.number = 1;
    for (size_t i = at; i < size; ++i) seen.image.push_back(uint8_t(data[i] ^ gSeenTextMask));

    StubFontSpec spec;
    spec.height = 1 + flags % 24;
    spec.ascent = spec.height * 3 / 4;
    spec.fullAdvance = spec.height;
    spec.halfAdvance = spec.height / 2;
    TextFont font;
    font.face = OpenStubFont(spec);
    TextLayer layer;
    ConstructTextLayer(&layer);
    const int32_t width = 8 + data[1] % 200, height = 8 + (data[1] >> 2) % 120;
    SetupTextLayer(&layer, width, height, 0, true);
    CGImage target;
    CreateCGImage(&target, uint16_t(width), uint16_t(height), (flags & 0x80) != 0);

    ScriptContext ctx(engine, 0, gTrace);
    uint32_t cursor = 0;
    std::string text;
    RECT out;
    while (cursor < seen.Size()) {
        const uint32_t before = cursor;
        const size_t n = ReadMessageTextAt(ctx, seen, &cursor, &text, STR_ARG_SIZE);
        if (n >= STR_ARG_SIZE) __builtin_trap();  // the reader must cut below the operand size
        std::string_view rest = text;
        while (!rest.empty()) {
            const size_t len = TextCharLength(rest);
            if (len == 0) break;
            DrawTextChar(&layer, &target, font, ColorBGR{1, 2, 3}, (flags & 0x40) != 0, rest.substr(0, len), &out,
                         false);
            rest.remove_prefix(len);
        }
        ResetTextLayerIndent(&layer);
        if (cursor == before) break;  // nothing taken: the stream has ended
    }
    while (HasPendingTextReveal(layer)) ApplyTextReveal(&layer, &target);
    DestroyTextLayer(&layer);
    DestroyScriptEngine(&engine);
    return 0;
}
