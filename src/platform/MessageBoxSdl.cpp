// The SDL message box back end: SDL's box, shown by the main thread.
#include "platform/BackEnds.h"
#include "platform/Platform.h"
#include "platform/PlatformInternal.h"
#include "platform/PlatformSdl.h"

#include <SDL.h>

#include <cstdlib>

namespace {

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
    int def = DefaultBoxAnswer(style);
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

class SdlMessageBoxBackEnd final : public MessageBoxBackEnd {
public:
    int Show(std::string_view caption, std::string_view text, uint32_t style) override {
        std::string captionUtf8 = Cp932ToUtf8(caption);
        std::string textUtf8 = Cp932ToUtf8(text);
        int answer = -1;
        bool served = RunOnMainThread([&] { answer = ShowSdlBox(captionUtf8, textUtf8, style); });
        if (!served || answer < 0) {
            // Quitting, or no box could be shown: the box answers itself and says so.
            answer = UnattendedBoxAnswer(style);
            LogMessageBox(caption, text, answer);
        }
        return answer;
    }
};

}  // namespace

MessageBoxBackEnd& SdlMessageBoxBackEndInstance() {
    static SdlMessageBoxBackEnd backEnd;
    return backEnd;
}
