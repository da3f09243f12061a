// The headless message box back end: the harness's scripted answers, each box logged.
#include "platform/BackEnds.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

#include <mutex>

namespace {

// Answers message boxes without showing them. ShowMessageBox passes a box to the chosen back end;
// the one here takes the next scripted word, turns it into a button id if the box has that button,
// and otherwise falls back on the unattended answer, then logs the box. The position in the script
// is shared by all threads under gAnswerMutex and moves on until ResetMessageBoxAnswers. The
// button and default rules are also used by the SDL back end.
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


int HarnessAnswer(uint32_t style) {
    std::string word;
    {
        std::lock_guard<std::mutex> lock(gAnswerMutex);
        const std::vector<std::string>& answers = GetHarnessSettings().msgBoxAnswers;
        // A word is used up even when it turns out not to fit the box. Past the end of the list
        // word stays empty and the box answers itself.
        if (gNextAnswer < answers.size()) word = answers[gNextAnswer++];
    }
    if (word.empty()) return UnattendedBoxAnswer(style);
    int id = AnswerId(word);
    BoxButtons b = ButtonsOf(style);
    // Stops at count because a one-button box fills its second id with 0, which is also what
    // AnswerId returns for an unknown word.
    for (int i = 0; i < b.count; ++i) {
        if (b.ids[i] == id) return id;
    }
    WritePlatformLogLine("zarn: ZARN_MSGBOX answer \"" + word + "\" is not a button of this box; it takes its default");
    return UnattendedBoxAnswer(style);
}

}  // namespace

BoxButtons ButtonsOf(uint32_t style) {
    switch (style & 0xF) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL}, 2};
    case MB_YESNO: return {{IDYES, IDNO}, 2};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL}, 2};
    default: return {{IDOK, 0}, 1};
    }
}

int DefaultBoxAnswer(uint32_t style) {
    BoxButtons b = ButtonsOf(style);
    // The second button is the default only where there is one: style 0x104 (MB_YESNO with
    // MB_DEFBUTTON2) gives IDNO.
    if ((style & 0xF00) == MB_DEFBUTTON2 && b.count == 2) return b.ids[1];
    return b.ids[0];
}

int UnattendedBoxAnswer(uint32_t style) {
    // Retry is the first button, so the default could be retry each time, and a caller that
    // repeats on retry would never get out.
    if ((style & 0xF) == MB_RETRYCANCEL) return IDCANCEL;
    return DefaultBoxAnswer(style);
}

void LogMessageBox(std::string_view caption, std::string_view text, int answer) {
    WritePlatformLogLine("msgbox: " + LogText(caption) + " | " + LogText(text) + " -> " + AnswerWord(answer));
}

void ResetMessageBoxAnswers() {
    std::lock_guard<std::mutex> lock(gAnswerMutex);
    gNextAnswer = 0;
}

int MessageBoxBackEnd::Show(std::string_view caption, std::string_view text, uint32_t style) {
    int answer = HarnessAnswer(style);
    LogMessageBox(caption, text, answer);
    return answer;
}

int ShowMessageBox(std::string_view caption, std::string_view text, uint32_t style) {
    return GetMessageBoxBackEnd().Show(caption, text, style);
}
