// Message boxes: SDL's message box on the main thread, or the harness's scripted answers.
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"
#include "platform/PlatformSdl.h"

#include <SDL.h>

#include <cstdlib>
#include <mutex>

namespace {

std::mutex gAnswerMutex;
size_t gNextAnswer = 0;

const char* AnswerWord(int id) {
    switch (id) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case IDRETRY: return "retry";
    case IDYES: return "yes";
    case IDNO: return "no";
    default: return "?";
    }
}

int AnswerId(const std::string& word) {
    if (word == "ok") return IDOK;
    if (word == "cancel") return IDCANCEL;
    if (word == "retry") return IDRETRY;
    if (word == "yes") return IDYES;
    if (word == "no") return IDNO;
    return 0;
}

struct BoxButtons {
    int ids[2];
    int count;
};

BoxButtons ButtonsOf(uint32_t style) {
    switch (style & 0xF) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL}, 2};
    case MB_YESNO: return {{IDYES, IDNO}, 2};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL}, 2};
    default: return {{IDOK, 0}, 1};
    }
}

// The button Enter chooses.
int DefaultAnswer(uint32_t style) {
    BoxButtons b = ButtonsOf(style);
    if ((style & 0xF00) == MB_DEFBUTTON2 && b.count == 2) return b.ids[1];
    return b.ids[0];
}

// The answer of a box nobody answers: the default button, except that a Retry/Cancel box
// takes Cancel (a Retry would only bring the same box back).
int UnattendedAnswer(uint32_t style) {
    if ((style & 0xF) == MB_RETRYCANCEL) return IDCANCEL;
    return DefaultAnswer(style);
}

// The one-line form of a text for the log: line breaks become the two characters \n,
// carriage returns are dropped.
std::string LogText(std::string_view cp932) {
    std::string utf8 = Cp932ToUtf8(cp932);
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        if (c == '\r') continue;
        if (c == '\n') out += "\\n";
        else out.push_back(c);
    }
    return out;
}

void LogBox(std::string_view caption, std::string_view text, int answer) {
    WritePlatformLogLine("msgbox: " + LogText(caption) + " | " + LogText(text) + " -> " + AnswerWord(answer));
}

int HarnessAnswer(uint32_t style) {
    std::string word;
    {
        std::lock_guard<std::mutex> lock(gAnswerMutex);
        const std::vector<std::string>& answers = GetHarnessSettings().msgBoxAnswers;
        if (gNextAnswer < answers.size()) word = answers[gNextAnswer++];
    }
    if (word.empty()) return UnattendedAnswer(style);
    int id = AnswerId(word);
    BoxButtons b = ButtonsOf(style);
    for (int i = 0; i < b.count; ++i) {
        if (b.ids[i] == id) return id;
    }
    WritePlatformLogLine("zarn: ZARN_MSGBOX answer \"" + word + "\" is not a button of this box; it takes its default");
    return UnattendedAnswer(style);
}

bool JapaneseButtons() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && v[0]) return v[0] == 'j' && v[1] == 'a';
    }
    return false;
}

const char* ButtonText(int id) {
    bool ja = JapaneseButtons();
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return ja ? "キャンセル" : "Cancel";
    case IDRETRY: return ja ? "再試行(R)" : "Retry";
    case IDYES: return ja ? "はい(Y)" : "Yes";
    case IDNO: return ja ? "いいえ(N)" : "No";
    default: return "?";
    }
}

// Main thread: the SDL box. -1 when it could not be shown.
int ShowSdlBox(const std::string& captionUtf8, const std::string& textUtf8, uint32_t style) {
    BoxButtons b = ButtonsOf(style);
    int def = DefaultAnswer(style);
    int escape = b.count == 2 ? b.ids[1] : b.ids[0];
    SDL_MessageBoxButtonData buttons[2];
    for (int i = 0; i < b.count; ++i) {
        buttons[i].flags = 0;
        if (b.ids[i] == def) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (b.ids[i] == escape) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i].buttonid = b.ids[i];
        buttons[i].text = ButtonText(b.ids[i]);
    }
    uint32_t icon = style & 0xF0;
    SDL_MessageBoxData data{};
    data.flags = icon == MB_ICONERROR ? SDL_MESSAGEBOX_ERROR
                 : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                          : SDL_MESSAGEBOX_INFORMATION;
    data.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    SDL_Window* parent = GetMainSdlWindow();
    if (parent && (SDL_GetWindowFlags(parent) & SDL_WINDOW_SHOWN) == 0) parent = nullptr;
    data.window = parent;
    data.title = captionUtf8.c_str();
    data.message = textUtf8.c_str();
    data.numbuttons = b.count;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
    // The keys held as the box closes (the script error box asks for Escape) are known only
    // once the window has the focus back, when SDL reports the keys that are down: wait a
    // little for it.
    if (parent) {
        for (int i = 0; i < 20 && !PumpHostEventsNow(); ++i) SDL_Delay(5);
    }
    if (pressed < 0) return escape;  // closed without a button
    return pressed;
}

}  // namespace

void ResetMessageBoxAnswers() {
    std::lock_guard<std::mutex> lock(gAnswerMutex);
    gNextAnswer = 0;
}

int ShowMessageBox(std::string_view caption, std::string_view text, uint32_t style) {
    // Headless, or whenever ZARN_MSGBOX is given (a windowed run driven by a script), the
    // harness answers.
    if (IsHeadless() || !GetHarnessSettings().msgBoxAnswers.empty()) {
        int answer = HarnessAnswer(style);
        LogBox(caption, text, answer);
        return answer;
    }
    std::string captionUtf8 = Cp932ToUtf8(caption);
    std::string textUtf8 = Cp932ToUtf8(text);
    int answer = -1;
    bool served = RunOnMainThread([&] { answer = ShowSdlBox(captionUtf8, textUtf8, style); });
    if (!served || answer < 0) {
        // Quitting, or no box could be shown: the box answers itself and says so.
        answer = UnattendedAnswer(style);
        LogBox(caption, text, answer);
    }
    return answer;
}
