// Scripted input: the parser of the ZARN_INPUT file and the feeder thread that queues each
// event's messages at its time through the same queue as the host's events.
#include "platform/ScriptedInput.h"
#include "platform/SystemMenu.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/BackEnds.h"
#include "platform/Platform.h"

namespace {

// The time between the down and the up that one tap or click line is split into: a tap at 1000
// gives a key down at 1000 and a key up at 1050. Events of other lines may fall in between.
constexpr int64_t kTapMs = 50;

// The events of the last successful load. StartScriptedInput hands the feeder a copy, so loading
// again does not disturb a feeder that is running.
std::vector<ScriptedInputEvent> gLoaded;
std::atomic<void (*)(int*, int*)> gGameToClient{nullptr};

// The mutex and the condition variable are made on the heap and not deleted, so the destruction of
// statics at exit cannot take them away from a feeder that still waits on them.
std::mutex& gFeedMutex = *new std::mutex;
std::condition_variable& gFeedCv = *new std::condition_variable;
// Guarded by gFeedMutex. Set to end the feeder, and cleared again before the next one starts.
bool gFeedStop = false;
// A plain pointer, because the destructor of a static std::thread that is still joinable would end
// the process with std::terminate.
std::thread* gFeeder = nullptr;  // main thread only

struct NamedKey {
    const char* name;
    uint32_t vk;
};
constexpr NamedKey kKeyNames[] = {
    {"RETURN", VK_RETURN}, {"SPACE", VK_SPACE}, {"ESCAPE", VK_ESCAPE}, {"TAB", VK_TAB}, {"SHIFT", VK_SHIFT},
    {"CONTROL", VK_CONTROL}, {"MENU", VK_MENU}, {"UP", VK_UP}, {"DOWN", VK_DOWN}, {"LEFT", VK_LEFT},
    {"RIGHT", VK_RIGHT}, {"PRIOR", VK_PRIOR}, {"NEXT", VK_NEXT}, {"HOME", VK_HOME}, {"END", VK_END},
    {"INSERT", VK_INSERT}, {"DELETE", VK_DELETE}, {"BACK", VK_BACK},
};

// A whole decimal number in [lo, hi]; an optional sign.
bool ParseInt(const std::string& word, int64_t lo, int64_t hi, int64_t* out) {
    // The empty word is refused here because strtoll would give 0 for it without an error.
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    // errno catches numbers too large for long long, *end catches trailing letters as in "12ms".
    // The limits are inclusive.
    if (errno != 0 || !end || *end != '\0' || v < lo || v > hi) return false;
    // strtoll takes leading white space; the words here never have it.
    if (!(word[0] == '-' || word[0] == '+' || (word[0] >= '0' && word[0] <= '9'))) return false;
    *out = v;
    return true;
}

// The spellings are tried in order: a number of two or more digits is a key code, a single
// character is the key itself, then F1 to F12, then the names. So "13" is code 13 (VK_RETURN), but
// "5" is the digit key, code 53. Lower-case letters and names are not accepted.
bool ParseKey(const std::string& word, uint32_t* vk) {
    int64_t v = 0;
    if (!word.empty() && word[0] >= '0' && word[0] <= '9' && word.size() > 1) {
        if (!ParseInt(word, 1, 254, &v)) return false;
        *vk = static_cast<uint32_t>(v);
        return true;
    }
    if (word.size() == 1) {
        const char c = word[0];
        if (c >= 'A' && c <= 'Z') { *vk = static_cast<uint32_t>(c); return true; }
        // One digit: the digit key '0'-'9' (a one-digit code would be a mouse button or unused).
        if (c >= '0' && c <= '9') { *vk = static_cast<uint32_t>(c); return true; }
        return false;
    }
    // ParseInt would accept "F01" or "F+1", so the first character after the F is checked as well.
    // "F10" gives VK_F1 + 9.
    if (word[0] == 'F' && word.size() <= 3 && ParseInt(word.substr(1), 1, 12, &v) && word[1] != '0' && word[1] != '+' && word[1] != '-') {
        *vk = VK_F1 + static_cast<uint32_t>(v - 1);
        return true;
    }
    for (const NamedKey& k : kKeyNames) {
        if (word == k.name) { *vk = k.vk; return true; }
    }
    return false;
}

// No word means the left button. The codes 1, 2 and 4 are those of VK_LBUTTON, VK_RBUTTON and
// VK_MBUTTON, and PostScriptedInputEvent tells the buttons apart by them.
bool ParseButton(const std::string& word, uint32_t* code) {
    if (word.empty() || word == "left") *code = 1;
    else if (word == "right") *code = 2;
    else if (word == "middle") *code = 4;
    else return false;
    return true;
}

std::string StripComment(const std::string& line) {
    const size_t hash = line.find('#');
    return hash == std::string::npos ? line : line.substr(0, hash);
}

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// The state at the moment of posting, not of parsing, so keys held by earlier events or by the
// user count too.
uint32_t HeldMouseFlags() {
    uint32_t flags = 0;
    if (IsKeyHeld(VK_LBUTTON)) flags |= MK_LBUTTON;
    if (IsKeyHeld(VK_RBUTTON)) flags |= MK_RBUTTON;
    if (IsKeyHeld(VK_MBUTTON)) flags |= MK_MBUTTON;
    if (IsKeyHeld(VK_SHIFT)) flags |= MK_SHIFT;
    if (IsKeyHeld(VK_CONTROL)) flags |= MK_CONTROL;
    return flags;
}

void ToClient(int* x, int* y) {
    // Loaded once, so the pointer tested is the pointer called even if the mapping is replaced
    // meanwhile. Without a mapping the position passes unchanged.
    if (auto map = gGameToClient.load()) map(x, y);
}

// Runs on the feeder thread with its own copy of the events, which must be in time order. Each
// time counts from origin, not from the previous event, so delays do not add up; events that are
// already due go out at once, one after the other.
void RunFeeder(std::vector<ScriptedInputEvent> events, std::chrono::steady_clock::time_point origin) {
    for (const ScriptedInputEvent& ev : events) {
        const auto due = origin + std::chrono::milliseconds(ev.ms);
        {
            std::unique_lock<std::mutex> lock(gFeedMutex);
            // True means a stop was asked for, even if the event is due as well. The lock is
            // released before the event is posted, so a stop request does not wait for the
            // posting.
            if (gFeedCv.wait_until(lock, due, [] { return gFeedStop; })) return;
        }
        if (IsPlatformQuitting()) return;
        PostScriptedInputEvent(ev);
    }
}

}  // namespace

// All or nothing: events are gathered in a local list and *events is replaced only when every line
// was good. On the first bad line *problem names the line and the reason.
bool ParseScriptedInput(std::string_view text, std::vector<ScriptedInputEvent>* events, std::string* problem) {
    std::vector<ScriptedInputEvent> out;
    std::istringstream in{std::string(text)};
    std::string raw;
    int lineNo = 0;
    // Returns false so that a check can leave with "return fail(...)". It shows the raw line,
    // comment included, without the carriage return of a CRLF file.
    auto fail = [&](const std::string& reason) {
        std::string shown = raw;
        if (!shown.empty() && shown.back() == '\r') shown.pop_back();
        *problem = "line " + std::to_string(lineNo) + ": " + reason + ": " + shown;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A text line keeps everything after "text " as its text, '#' included.
        std::vector<std::string> head = Words(StripComment(line));
        // Blank and comment-only lines are skipped after lineNo has counted them, so reported
        // numbers match the file.
        if (head.empty()) continue;
        ScriptedInputEvent ev;
        ev.line = lineNo;
        int64_t v = 0;
        if (!ParseInt(head[0], 0, INT32_MAX, &v)) return fail("the time is not a number of milliseconds");
        ev.ms = v;
        if (head.size() < 2) return fail("no event after the time");
        const std::string& what = head[1];
        if (what == "text") {
            // The first word has passed as a number, so the first "text" in the line is the event
            // word.
            const size_t at = line.find("text");
            std::string rest = line.substr(at + 4);
            // Just one separator is dropped; further blanks belong to the text. "100 text  hi",
            // with two blanks, types " hi".
            if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.erase(0, 1);
            if (rest.empty()) return fail("text needs the text to type");
            ev.kind = ScriptedInputEvent::Kind::Text;
            ev.text = Utf8ToCp932(rest);
            out.push_back(ev);
            continue;
        }
        auto expect = [&](size_t minWords, size_t maxWords) { return head.size() >= minWords && head.size() <= maxWords; };
        if (what == "key") {
            if (!expect(4, 4)) return fail("key wants: <ms> key <vk> down|up");
            if (!ParseKey(head[2], &ev.code)) return fail("unknown key \"" + head[2] + "\"");
            if (head[3] == "down") ev.kind = ScriptedInputEvent::Kind::KeyDown;
            else if (head[3] == "up") ev.kind = ScriptedInputEvent::Kind::KeyUp;
            else return fail("key wants down or up, not \"" + head[3] + "\"");
            out.push_back(ev);
        } else if (what == "tap") {
            if (!expect(3, 3)) return fail("tap wants: <ms> tap <vk>");
            if (!ParseKey(head[2], &ev.code)) return fail("unknown key \"" + head[2] + "\"");
            ev.kind = ScriptedInputEvent::Kind::KeyDown;
            out.push_back(ev);
            // The same event is used again for the up, so the key code carries over.
            ev.kind = ScriptedInputEvent::Kind::KeyUp;
            ev.ms += kTapMs;
            out.push_back(ev);
        } else if (what == "move" || what == "click" || what == "press" || what == "release") {
            const bool isMove = what == "move";
            if (!(isMove ? expect(4, 4) : expect(4, 5)))
                return fail(what + " wants: <ms> " + what + " <x> <y>" + (isMove ? "" : " [left|right|middle]"));
            int64_t x = 0, y = 0;
            if (!ParseInt(head[2], -32768, 32767, &x) || !ParseInt(head[3], -32768, 32767, &y))
                return fail("the position is not two whole numbers");
            ev.x = static_cast<int>(x);
            ev.y = static_cast<int>(y);
            // Only a fifth word can fail here, as a missing one means left; that is why the
            // message may use head[4].
            if (!isMove && !ParseButton(head.size() > 4 ? head[4] : std::string(), &ev.code))
                return fail("unknown button \"" + head[4] + "\" (left, right or middle)");
            if (isMove) {
                ev.kind = ScriptedInputEvent::Kind::Move;
                out.push_back(ev);
            } else if (what == "press" || what == "release") {
                ev.kind = what == "press" ? ScriptedInputEvent::Kind::Press : ScriptedInputEvent::Kind::Release;
                out.push_back(ev);
            } else {
                // A click becomes three events: a move and a press at the given time and a release
                // 50 ms later. The move is added first, and the stable sort keeps it ahead of the
                // press, so the pointer is in place when the button goes down.
                ScriptedInputEvent move = ev;
                move.kind = ScriptedInputEvent::Kind::Move;
                out.push_back(move);
                ev.kind = ScriptedInputEvent::Kind::Press;
                out.push_back(ev);
                ev.kind = ScriptedInputEvent::Kind::Release;
                ev.ms += kTapMs;
                out.push_back(ev);
            }
        } else if (what == "wheel") {
            if (!expect(3, 3)) return fail("wheel wants: <ms> wheel <notches>");
            // Zero is refused since it has no direction and would post no message.
            if (!ParseInt(head[2], -100, 100, &v) || v == 0) return fail("the notches are a whole number from -100 to 100, not 0");
            ev.kind = ScriptedInputEvent::Kind::Wheel;
            ev.notches = static_cast<int>(v);
            out.push_back(ev);
        } else if (what == "menu") {
            if (!expect(3, 3)) return fail("menu wants: <ms> menu <id>");
            if (!ParseInt(head[2], 0, 65535, &v)) return fail("the menu id is a whole number from 0 to 65535");
            ev.kind = ScriptedInputEvent::Kind::Menu;
            ev.code = static_cast<uint32_t>(v);
            out.push_back(ev);
        } else {
            return fail("unknown event \"" + what + "\" (key, tap, move, click, press, release, wheel, text, menu)");
        }
    }
    // In time order; events of the same time keep the order of the file.
    std::stable_sort(out.begin(), out.end(), [](const ScriptedInputEvent& a, const ScriptedInputEvent& b) { return a.ms < b.ms; });
    *events = std::move(out);
    return true;
}

bool LoadScriptedInput(const std::string& path, std::string* problem) {
    // Cleared first, so after any failure there is nothing for StartScriptedInput to play.
    gLoaded.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *problem = "cannot read " + path;
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    std::string p;
    if (!ParseScriptedInput(all.str(), &gLoaded, &p)) {
        *problem = path + ": " + p;
        gLoaded.clear();
        return false;
    }
    return true;
}

void StartScriptedInput(std::chrono::steady_clock::time_point origin) {
    // Joins an earlier feeder before the stop flag is cleared below; otherwise the old thread
    // could miss its stop and post alongside the new one.
    StopScriptedInput();
    if (gLoaded.empty()) return;
    {
        std::lock_guard<std::mutex> lock(gFeedMutex);
        gFeedStop = false;
    }
    gFeeder = new std::thread(RunFeeder, gLoaded, origin);
}

void StopScriptedInput() {
    if (!gFeeder) return;
    {
        // The flag is changed under the mutex, so it cannot slip in between the feeder's test and
        // its sleep, where the notify would be lost and the join would wait until the next event
        // was due.
        std::lock_guard<std::mutex> lock(gFeedMutex);
        gFeedStop = true;
    }
    gFeedCv.notify_all();
    if (gFeeder->joinable()) gFeeder->join();
    delete gFeeder;
    gFeeder = nullptr;
}

// May be called while the feeder runs; positions are mapped when they are posted, so later events
// use the new mapping.
void SetScriptedInputMapping(void (*gameToClient)(int*, int*)) { gGameToClient.store(gameToClient); }

void PostScriptedInputEvent(const ScriptedInputEvent& ev) {
    using Kind = ScriptedInputEvent::Kind;
    switch (ev.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp: {
        const bool down = ev.kind == Kind::KeyDown;
        // Windows sends the SYS form for ALT itself, for F10, and for other keys while ALT is
        // held.
        const bool sys = ev.code == VK_MENU || ev.code == VK_F10 || (IsKeyHeld(VK_MENU) && ev.code != VK_MENU);
        // The lParam of a key message: a repeat count of 1, bit 30 for "was down before", bit 31
        // for "going up". An up has both (0xC0000001); a down on a key already held has bit 30 and
        // so looks like auto-repeat.
        intptr_t lp = 1;
        if (!down) lp |= (intptr_t{1} << 30) | (intptr_t{1} << 31);
        else if (IsKeyHeld(ev.code)) lp |= intptr_t{1} << 30;
        const uint32_t msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        QueueMessage(msg, ev.code, lp);
        break;
    }
    case Kind::Move:
    case Kind::Press:
    case Kind::Release: {
        int x = ev.x, y = ev.y;
        ToClient(&x, &y);
        uint32_t msg = WM_MOUSEMOVE;
        if (ev.kind == Kind::Press) msg = ev.code == 1 ? WM_LBUTTONDOWN : ev.code == 2 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
        if (ev.kind == Kind::Release) msg = ev.code == 1 ? WM_LBUTTONUP : ev.code == 2 ? WM_RBUTTONUP : WM_MBUTTONUP;
        uint32_t flags = HeldMouseFlags();
        const uint32_t bit = ev.code == 1 ? MK_LBUTTON : ev.code == 2 ? MK_RBUTTON : MK_MBUTTON;
        // As in Windows, the flags show the state after the change: a left press with SHIFT held
        // carries MK_SHIFT | MK_LBUTTON (5), its release just MK_SHIFT (4).
        if (ev.kind == Kind::Press) flags |= bit;
        if (ev.kind == Kind::Release) flags &= ~bit;
        QueueMessage(msg, flags, MakeLParam(x, y));
        break;
    }
    case Kind::Wheel: {
        // One message a notch, as a wheel sends them.
        int x = 0, y = 0;
        GetCursorClientPos(&x, &y);
        // The sign gives the direction; the cast to 16 bits below keeps a negative delta inside
        // the high word. -120 becomes 0xFF88, so with no keys held wParam is 0xFF880000.
        const int delta = ev.notches > 0 ? WHEEL_DELTA : -WHEEL_DELTA;
        for (int i = 0; i < std::abs(ev.notches); ++i)
            QueueMessage(WM_MOUSEWHEEL, (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16) | HeldMouseFlags(),
                         MakeLParam(x, y));
        break;
    }
    // The text is in code page 932 and is sent byte by byte, so a two-byte character arrives as
    // two WM_CHAR messages, lead byte first. The unsigned type keeps bytes from 0x80 up from
    // turning negative.
    case Kind::Text:
        // As typed on a keyboard: only a text-entry box that has switched text input on gets it.
        if (IsHostTextInputOn())
            for (unsigned char c : ev.text) QueueMessage(WM_CHAR, c, 1);
        break;
    case Kind::Menu: {
        // Opened and chosen on the main thread, as a user would; the item's command follows as
        // a posted WM_SYSCOMMAND behind what was queued before.
        const uint32_t id = ev.code;
        // The id is captured by value, so the call does not depend on ev still being there when
        // the main thread runs it.
        RunOnMainThread([id] { ChooseSystemMenuItem(id); });
        break;
    }
    }
}
