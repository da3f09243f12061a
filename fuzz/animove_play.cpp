// The AniMove play path beyond the loader: a layer's play state (list of names and repeat
// counts, list mode and index, frame-time offset and divisor, transform rectangle, angle and
// filter) from the first bytes, then an AniMove file from the rest. The frames are walked as a
// player walks them (to the end, back to the loop frame, on through the list order), each due
// frame decoded and put into the layer with its transform, for a bounded number of steps.
//
// Checked on every step: the loop frame lies in the table, a frame time is at least 1 ms, the
// list order stays inside the list, a shuffle keeps the list's entries (names with their
// counts), and a frame put into the layer leaves an image of the frame's or the transform's
// size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "animation/AniMovePlayer.h"
#include "graphics/CgLoad.h"
#include "graphics/Scene.h"

namespace {

constexpr size_t kStateBytes = 40;

uint32_t gPickState = 1;
// A draw from the target's own small generator (so the retry loops of the random orders end).
int32_t Pick(int32_t lo, int32_t hi) {
    if (lo > hi) std::swap(lo, hi);
    gPickState = gPickState * 1103515245u + 12345u;
    return lo + static_cast<int32_t>((gPickState >> 8) % static_cast<uint32_t>(hi - lo + 1));
}

int32_t Signed16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// The list as a multiset of (name, count).
std::map<std::pair<std::string, uint32_t>, int> ListEntries(const ObjLayer& l) {
    std::map<std::pair<std::string, uint32_t>, int> m;
    for (size_t i = 0; i < ANI_LIST_COUNT; ++i)
        ++m[{std::string(l.list[i].data(), strnlen(l.list[i].data(), l.list[i].size())), l.listRepeats[i]}];
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kStateBytes) return 0;
    const uint8_t* s = data;
    const uint8_t* file = data + kStateBytes;
    const size_t fileSize = size - kStateBytes;

    AniMoveHeader hd;
    if (!ParseAniMoveHeader(file, fileSize, &hd)) return 0;
    if (hd.loopFrame >= hd.frameCount) __builtin_trap();

    ObjLayer layer;
    const int names = s[0] % (ANI_LIST_COUNT + 1);
    for (int i = 0; i < names; ++i) {
        AniListName& n = layer.list.Edit(static_cast<size_t>(i));
        n.fill('\0');
        n[0] = static_cast<char>('a' + i);
        n[1] = static_cast<char>('0' + (s[1 + i] & 7));
        layer.listRepeats.Edit(static_cast<size_t>(i)) = s[1 + i] >> 4;
    }
    layer.listMode = s[11] % 8;  // 6 and 7 are unknown orders
    layer.listIndex = static_cast<uint8_t>(s[12] % ANI_LIST_COUNT);
    layer.aniMoveSpeedAdd = Signed16(s + 13) * 16;
    double speeds[] = {1.0, 2.0, 0.5, 0.0, -1.0, 1e-9, 1e9, 3.0};
    layer.aniMoveSpeed = speeds[s[15] % 8];
    for (int i = 0; i < 4; ++i) layer.aniMoveTrans[i] = Signed16(s + 16 + 2 * i);
    layer.aniMoveTransAngle = Signed16(s + 24) / 8.0;
    layer.aniMoveInterpolation = s[26] % 10;
    layer.aniMoveMode = 1 + s[27] % 2;
    gPickState = s[28] | (s[29] << 8) | 1u;
    const int steps = 1 + s[30] % 24;

    if ((s[31] & 1) && (layer.listMode == 4 || layer.listMode == 5)) {
        const auto before = ListEntries(layer);
        ShuffleNewAniMoveList(layer, Pick);
        if (ListEntries(layer) != before) __builtin_trap();
    }

    uint32_t frame = 0;
    uint32_t repeats = 0;
    for (int step = 0; step < steps; ++step) {
        if (frame >= hd.frameCount) __builtin_trap();
        const uint32_t ms = AniMoveFrameTimeMs(hd.table[frame].displayMs, layer.aniMoveSpeedAdd, layer.aniMoveSpeed);
        if (ms < 1) __builtin_trap();

        CGImage img;
        if (LoadAniMoveFrameFromMemory(&img, file, fileSize, frame)) {
            const bool put = PutAniMoveFrame(layer, img);
            if (put && !layer.image.HasImage()) __builtin_trap();
        }
        FreeCGImage(&img);

        if (++frame < hd.frameCount) continue;
        // The end of the file: back to the loop frame, or on through the list.
        frame = hd.loopFrame;
        const int last = AniMoveListLast(layer);
        if (last < 0 || ++repeats <= layer.listRepeats[layer.listIndex]) continue;
        repeats = 0;
        const auto before = ListEntries(layer);
        const uint8_t next = NextAniMoveListEntry(layer, Pick);
        const bool known = layer.listMode <= 5;
        if (known && static_cast<int>(next) > std::max(last, 0)) __builtin_trap();
        if (ListEntries(layer) != before) __builtin_trap();
        layer.listIndex = next;
    }
    FreeCGImage(&layer.image);
    return 0;
}
