// The system menu and the stretched full screen's title bar of the SDL back end, drawn over the
// presented picture with Dear ImGui (its SDL2 platform back end for the input; the drawing over
// SDL_Renderer is this file's). The menu is a popup at the top-left of the client area: while it
// is open, presses, typed text, moves and the wheel go to it, not to the game; key presses reach
// it as messages (the same way for scripted keys); releases still reach the game, so no key
// stays held. The title bar is a band across the top: presses and moves in it are its own.
#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_sdl.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/BackEnds.h"
#include "platform/Platform.h"
#include "platform/PlatformSdl.h"
#include "platform/SystemMenu.h"

namespace {

bool gReady = false;           // main thread only, like everything here
SDL_Window* gImGuiWindow = nullptr;
std::string gAtlasTitle;       // the title bar text whose glyphs the atlas holds
std::vector<unsigned char> gFontPixels;
int gFontWidth = 0, gFontHeight = 0;
bool gJustOpened = false;
bool gCloseWanted = false;
uint32_t gChosen = 0;
std::atomic<int> gFramesWanted{0};

// A font file with Japanese glyphs (fontconfig), or empty.
std::string FindJapaneseFontFile() {
    std::string file;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
    if (pattern != nullptr) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* path = nullptr;
        if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr)
            file = reinterpret_cast<const char*>(path);
        if (match != nullptr) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    // stb_truetype reads TrueType and OpenType-with-TrueType outlines only.
    const size_t dot = file.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
    if (ext != ".ttf" && ext != ".TTF" && ext != ".ttc" && ext != ".otf") file.clear();
    return file;
}

bool EnsureImGui() {
    SDL_Window* window = GetMainSdlWindow();
    if (window == nullptr) return false;
    const std::string title = GetTitleBarText();
    if (gReady && gImGuiWindow == window && title == gAtlasTitle) return true;
    if (gReady) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        gReady = false;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    // The glyphs of the menu's texts only: a whole Japanese range would make a large atlas.
    static ImVector<ImWchar> ranges;
    ranges.clear();
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
    for (const SystemMenuItem& item : GetShownSystemMenuItems()) builder.AddText(Cp932ToUtf8(item.textCp932).c_str());
    builder.AddText(Cp932ToUtf8(title).c_str());
    gAtlasTitle = title;
    builder.BuildRanges(&ranges);
    const std::string file = FindJapaneseFontFile();
    ImFont* font = file.empty() ? nullptr : io.Fonts->AddFontFromFileTTF(file.c_str(), 16.0f, nullptr, ranges.Data);
    if (font == nullptr) io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &gFontWidth, &gFontHeight);
    gFontPixels.assign(pixels, pixels + static_cast<size_t>(gFontWidth) * gFontHeight * 4);
    ImGui::StyleColorsLight();
    gImGuiWindow = window;
    gReady = true;
    return true;
}

// ImGui's triangles drawn with the renderer, clipped as ImGui asks; every command uses the
// one font texture (the menu draws no images).
void RenderDrawData(SDL_Renderer* renderer, ImDrawData* data, SDL_Texture* font) {
    SDL_Rect oldClip;
    const SDL_bool clipped = SDL_RenderIsClipEnabled(renderer);
    SDL_RenderGetClipRect(renderer, &oldClip);
    const ImVec2 origin = data->DisplayPos;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback != nullptr) {
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                continue;
            }
            const int x0 = static_cast<int>(cmd.ClipRect.x - origin.x), y0 = static_cast<int>(cmd.ClipRect.y - origin.y);
            const int x1 = static_cast<int>(cmd.ClipRect.z - origin.x), y1 = static_cast<int>(cmd.ClipRect.w - origin.y);
            if (x1 <= x0 || y1 <= y0) continue;
            const SDL_Rect clip{x0, y0, x1 - x0, y1 - y0};
            SDL_RenderSetClipRect(renderer, &clip);
            const ImDrawVert* first = vertices + cmd.VtxOffset;
            const char* base = reinterpret_cast<const char*>(first);
            SDL_RenderGeometryRaw(renderer, font, reinterpret_cast<const float*>(base + offsetof(ImDrawVert, pos)),
                                  sizeof(ImDrawVert), reinterpret_cast<const SDL_Color*>(base + offsetof(ImDrawVert, col)),
                                  sizeof(ImDrawVert), reinterpret_cast<const float*>(base + offsetof(ImDrawVert, uv)),
                                  sizeof(ImDrawVert), list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
                                  indices + cmd.IdxOffset, static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
        }
    }
    SDL_RenderSetClipRect(renderer, clipped ? &oldClip : nullptr);
}

bool IsMenuInput(const SDL_Event& e) {
    // Key presses go on as messages: the pump hands them to the menu (SystemMenuTakesKey).
    switch (e.type) {
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool SystemMenuSdlTakesEvent(const SDL_Event& e) {
    const bool menu = IsSystemMenuOpen(), bar = IsTitleBarShown();
    if (!menu && !bar) return false;
    if (gReady) ImGui_ImplSDL2_ProcessEvent(&e);
    // One frame for the event and one after it (a click is down in one frame, up in the next).
    gFramesWanted.store(2);
    if (menu) return IsMenuInput(e);
    // The title bar's band takes the presses and moves in it (releases go on to the game).
    if (e.type == SDL_MOUSEMOTION) return e.motion.y >= 0 && e.motion.y < kTitleBarHeight;
    if (e.type == SDL_MOUSEBUTTONDOWN) return e.button.y >= 0 && e.button.y < kTitleBarHeight;
    return false;
}

void ShowSystemMenuSdl(bool open) {
    if (open) {
        EnsureImGui();
        gJustOpened = true;
        gCloseWanted = false;
        gChosen = 0;
    }
    gFramesWanted.store(2);
    WakePump();
}

void ShowTitleBarSdl(bool show) {
    if (show) EnsureImGui();
    gFramesWanted.store(2);
    WakePump();
}

bool SystemMenuSdlWantsFrame() {
    int n = gFramesWanted.load();
    while (n > 0 && !gFramesWanted.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

void ServeSystemMenuSdlChoice() {
    if (!gCloseWanted) return;
    gCloseWanted = false;
    CloseSystemMenu(gChosen);
}

namespace {

// The title bar: the title, then Minimize, Restore and Close at the right end.
void DrawTitleBar(SDL_Renderer* renderer) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(w), static_cast<float>(kTitleBarHeight)));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 2));
    if (ImGui::Begin("##titlebar", nullptr, flags)) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(Cp932ToUtf8(GetTitleBarText()).c_str());
        const float button = 26.0f;
        ImGui::SameLine(static_cast<float>(w) - 3 * (button + 4) - 6);
        if (ImGui::Button("_", ImVec2(button, 0))) PostWindowMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ImGui::SameLine();
        if (ImGui::Button("[ ]", ImVec2(button, 0))) PostWindowMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        ImGui::SameLine();
        if (ImGui::Button("X", ImVec2(button, 0))) PostWindowMessage(WM_CLOSE, 0, 0);
        if (ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered() && ImGui::IsMouseDoubleClicked(0))
            PostWindowMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    }
    ImGui::End();
    ImGui::PopStyleVar();
}

}  // namespace

void DrawSystemMenuSdl(SDL_Renderer* renderer) {
    const bool menu = IsSystemMenuOpen(), bar = IsTitleBarShown();
    if ((!menu && !bar) || renderer == nullptr || !EnsureImGui()) return;
    SDL_Texture* font = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, gFontWidth,
                                          gFontHeight);
    if (font == nullptr) return;
    SDL_UpdateTexture(font, nullptr, gFontPixels.data(), gFontWidth * 4);
    SDL_SetTextureBlendMode(font, SDL_BLENDMODE_BLEND);
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    if (bar) DrawTitleBar(renderer);
    if (!menu) {
        ImGui::Render();
        RenderDrawData(renderer, ImGui::GetDrawData(), font);
        SDL_DestroyTexture(font);
        return;
    }
    ImGui::SetNextWindowPos(ImVec2(2, 2));
    if (gJustOpened) ImGui::SetNextWindowFocus();
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    uint32_t chosen = 0;
    bool over = false;
    if (ImGui::Begin("##systemmenu", nullptr, flags)) {
        const std::vector<SystemMenuItem> items = GetShownSystemMenuItems();
        for (size_t i = 0; i < items.size(); ++i) {
            const SystemMenuItem& item = items[i];
            if (item.separator) {
                ImGui::Separator();
                continue;
            }
            // The keyboard's item is drawn as the selected one; the pointer moves it.
            const std::string label = "     " + Cp932ToUtf8(item.textCp932) + "##" + std::to_string(item.id);
            ImGui::BeginDisabled(item.greyed);
            if (ImGui::Selectable(label.c_str(), static_cast<int>(i) == GetSystemMenuHighlight())) chosen = item.id;
            if (item.checked) {
                const ImVec2 at = ImGui::GetItemRectMin();
                const float size = ImGui::GetFontSize() * 0.7f;
                ImGui::RenderCheckMark(ImGui::GetWindowDrawList(), ImVec2(at.x + 2, at.y + (ImGui::GetFontSize() - size) / 2),
                                       ImGui::GetColorU32(ImGuiCol_Text), size);
            }
            if (!item.greyed && ImGui::IsItemHovered()) SetSystemMenuHighlight(static_cast<int>(i));
            ImGui::EndDisabled();
        }
        over = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    }
    ImGui::End();
    const bool dismissed = !gJustOpened && !over && (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1));
    gJustOpened = false;
    ImGui::Render();
    RenderDrawData(renderer, ImGui::GetDrawData(), font);
    SDL_DestroyTexture(font);
    if (chosen != 0 || dismissed) {
        gChosen = chosen;
        gCloseWanted = true;
        WakePump();
    }
}

void ReleaseSystemMenuSdl() {
    if (!gReady) return;
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    gReady = false;
    gImGuiWindow = nullptr;
}
