// Start-up, the message pump and the shut-down of the player.
#include "shell/ZarnMain.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/KeyScheme.h"
#include "common/PreciseTimer.h"
#include "graphics/Scene.h"
#include "common/ShellGlobals.h"
#include "common/SystemDat.h"
#include "debug/CommandLog.h"
#include "debug/DebugConfig.h"
#include "graphics/RenderThreads.h"
#include "platform/Frame.h"
#include "platform/Platform.h"
#include "platform/Present.h"
#include "common/DataFiles.h"
#include "shell/SubsystemHooks.h"
#include "save/Prefs.h"
#include "script/ScriptThread.h"
#include "shell/MainWindow.h"
#include "shell/SaveFolder.h"
#include "shell/ShellThreads.h"
#include "shell/WindowWatch.h"
#include "sound/SoundSystem.h"
#include "input/InputThreads.h"

namespace {

// The game definition fields start-up reads.
std::string FixedText(const char* field, size_t size) { return std::string(field, BoundedLength(field, size)); }

struct CommandLine {
    std::string folder;    // as given, or empty for the current folder
    std::string debugArg;  // "Debug/N" or empty
    bool help = false;
    bool version = false;
    std::string badOption;  // the first unknown option
};

constexpr const char* kUsage =
    "Usage: zarn [OPTION]... [GAME_FOLDER] [Debug/N]\n"
    "Plays the game in GAME_FOLDER (the folder holding system.dat), or in the current folder.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "  --             what follows is the game folder, even when it begins with '-'\n"
    "\n"
    "Quit by closing the window (the game may ask first), with Shift+Esc (a forced quit, with a\n"
    "question), or with Ctrl+C, SIGTERM or SIGHUP (a forced quit without a question).\n"
    "\n"
    "Environment:\n"
    "  ZARN_VIDEO=sdl|headless  the back end (ZARN_HEADLESS=1 means headless: no display and no\n"
    "                           sound device); ZARN_MSGBOX, ZARN_QUIT_MS, ZARN_FRAME_PNG,\n"
    "                           ZARN_AUDIO_WAV and ZARN_INPUT drive a run without a user\n"
    "                           (docs/headless.md)\n";

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine cl;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        if (!optionsEnd && !a.empty() && a[0] == '-') {
            if (a == "--") optionsEnd = true;
            else if (a == "-h" || a == "--help") cl.help = true;
            else if (a == "-V" || a == "--version") cl.version = true;
            else if (cl.badOption.empty()) cl.badOption = a;
            continue;
        }
        std::error_code ec;
        if (IsDebugSeenArgument(a) && !std::filesystem::is_directory(a, ec)) {
            if (cl.debugArg.empty()) cl.debugArg = a;
        } else if (cl.folder.empty()) {
            cl.folder = a;
        }
    }
    return cl;
}

// Why the game folder given on the command line cannot serve, or empty when it can.
std::string FolderProblem(const std::string& folder) {
    if (folder.empty()) return std::string();
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return "no such folder";
    if (!std::filesystem::is_directory(folder, ec)) return "not a folder";
    if (access(folder.c_str(), R_OK | X_OK) != 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
    return std::string();
}

// Absolute, without "." and ".." and without a closing slash (except the root itself).
std::string NormaliseFolder(const std::string& given) {
    std::error_code ec;
    std::filesystem::path p = given.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(given, ec);
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The start-up messages with their English twins.
std::string Text(bool english, const char* ja, const char* en) {
    return english && en ? std::string(en) : Utf8ToCp932(ja);
}

InstanceGuard* gTitleGuard = nullptr;
bool gTimerResolutionHeld = false;

void OnMainWindowDestroy() {
    if (!gStartAborted.load() && gTimerResolutionHeld) {
        EndTimerResolution();
        gTimerResolutionHeld = false;
    }
    CloseCommandLog();
    if (gTitleGuard) gTitleGuard->Release();
}

void StartTimers() {
    StartTimerMs(gLButtonTimer.get(), 1);
    StartTimerMs(gRButtonTimer.get(), 1);
    StartTimerMs(gMButtonTimer.get(), 1);
    StartTimerMs(gCursorSpeedTimer.get(), 500);
    StartTimerMs(gFrameTimer.get(), 1);
    SetTimerSpeedExempt(gAniMoveTimer.get(), gMovieSpeedExempt.load() ? 1 : 0);
    StartTimerMsScaled(gAniMoveTimer.get());
    gAniMoveTimer->countScaled.store(0.0);
}

void StopTimers() {
    for (ScopedPreciseTimer* t : {&gLButtonTimer, &gRButtonTimer, &gMButtonTimer, &gCursorSpeedTimer,
                                  &gFrameTimer, &gAniMoveTimer, &gAnimTimer})
        StopTimer(t->get());
}

// Starts the workers in their order; the first failure closes the window (which stops the
// threads already started) and starts no more.
void StartThreads(bool english, const std::string& title) {
    struct Entry { const char* name; void (*proc)(); bool start; };
    const Entry entries[] = {
        {"WindowWatch", RunWindowWatchThread, true},
        {"Render", RunRenderThread, true},
        {"Input", RunInputThread, true},
        {"ButtonHit", RunButtonHitThread, true},
        {"FrameTicker", RunFrameTickerThread, true},
        {"TitleBarHover", RunTitleBarHoverThread, gSystemDat.def.stretchBarOff != 1},
        {"Script", RunScriptThread, true},
    };
    for (const Entry& e : entries) {
        if (!e.start) continue;
        if (!StartWorkerThread(e.name, e.proc)) {
            gCloseToScript.store(0);
            ShowMessageBox(title, Text(english, "プログラムの起動に失敗しました", "The program has failed to launch."), MB_OK);
            SendWindowMessage(WM_CLOSE, 0, 0);
            return;
        }
    }
}

// The longest wait of an idle pump; messages, requests, frames and signals end it earlier.
constexpr int64_t kIdleWaitMs = 1000;

int Pump() {
    bool quitSent = false;
    StartHarnessQuitClock();
    for (;;) {
        if (!quitSent && (TerminationRequested() || HarnessQuitDue())) {
            // As after a confirmed forced quit.
            quitSent = true;
            gQuitMode.store(3);
            PostWindowMessage(WM_CLOSE, 0, 0);
        }
        const int64_t due = quitSent ? -1 : HarnessQuitDueInMs();
        if (!WaitWindowMessage(static_cast<int>(due < 0 ? kIdleWaitMs : std::min(due, kIdleWaitMs)))) continue;
        WindowMessage msg;
        if (!GetWindowMessage(&msg)) return static_cast<int>(msg.wParam);
        DispatchWindowMessage(msg);
    }
}

// After the pump: nothing may still run when the globals are torn down.
int FinishProcess(int status, int gameWidth, int gameHeight) {
    StopWorkerThreads();
    auto writeFramePng = [&] {
        const std::string& png = GetHarnessSettings().framePngPath;
        if (!png.empty() && gameWidth > 0 && gameHeight > 0 && !WriteLastFramePng(png, gameWidth, gameHeight))
            std::fprintf(stderr, "zarn: cannot write %s\n", png.c_str());
    };
    if (ShellThreadsStuck()) {
        // A worker did not end: it may still use the presenter, the scene buffers and the
        // sound channels, or hold gAudioLock (which the sound stop would wait for forever).
        // Leave without tearing any of them down and without running the destructors.
        writeFramePng();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    DestroyPresenter();
    DestroyScreenState();
    StopSoundSystem();
    StopTimers();
    writeFramePng();
    ShutdownPlatform();
    return status;
}

}  // namespace

int RunZarnMain(int argc, char** argv) {
    CommandLine cl = ParseCommandLine(argc, argv);
    if (!cl.badOption.empty()) {
        std::fprintf(stderr, "zarn: unknown option '%s'\nTry 'zarn --help' for more information.\n", cl.badOption.c_str());
        return 2;
    }
    if (cl.help || cl.version) {
        if (cl.help) std::fputs(kUsage, stdout);
        else std::printf("zarn %s\n", kZarnVersion);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    InstallTerminationSignals();
    gDataFolder = NormaliseFolder(cl.folder);
    if (!InitPlatform()) {
        std::fprintf(stderr, "zarn: no display or platform back end could be started\n");
        return 1;
    }
    if (const std::string problem = FolderProblem(cl.folder); !problem.empty()) {
        // The system's own box for a game definition it cannot read, and the reason here.
        std::fprintf(stderr, "zarn: %s: %s\n", cl.folder.c_str(), problem.c_str());
        ShowMessageBox("", Utf8ToCp932("初期化ファイルの読みこみに失敗しました"), MB_OK);
        ShutdownPlatform();
        return 1;
    }
    // The desktop's "Zarn" / "DirectXONOFF" pair guards against a separate settings tool that
    // does not exist here; only the title guard below is kept.

    // The game definition (its name in any letter case, as on the desktop's file system).
    std::string sysdatError;
    SystemDatLoadResult loaded = LoadSystemDatFile(ResolveHostPath(gDataFolder, "system.dat"), &gSystemDat, &sysdatError);
    if (loaded == SystemDatLoadResult::CannotOpen) {
        ShowMessageBox("", Utf8ToCp932("初期化ファイルの読みこみに失敗しました"), MB_OK);
        ShutdownPlatform();
        return 0;
    }
    if (loaded != SystemDatLoadResult::Ok) {
        ShowMessageBox("", Utf8ToCp932(sysdatError), static_cast<uint32_t>(MB_OK) | MB_ICONERROR);
        ShutdownPlatform();
        return 0;
    }
    CorrectKeyString(&gSystemDat);
    FormKeyCode(gSystemDat);  // sets gKeyCode
    ProbeArchiveGroups();     // which data groups are packed in archives
    const SystemDef& def = gSystemDat.def;
    const std::string title = FixedText(def.title, sizeof def.title);
    const bool english = def.english != 0;
    gShellWindowInfo.titleCp932 = title;
    gShellWindowInfo.english = english;
    gShellWindowInfo.closeHandlerMode = def.closeHandlerMode;
    const int gameWidth = static_cast<int>(def.gameWidth);
    const int gameHeight = static_cast<int>(def.gameHeight);

    // Title guard: a second copy of the same game is refused (the running copy's window
    // cannot be raised from here).
    static InstanceGuard titleGuard;
    gTitleGuard = &titleGuard;
    bool existed = false;
    titleGuard.Acquire(title, &existed);
    if (existed) {
        ShowMessageBox(title, Utf8ToCp932("多重起動が確認されました"), MB_OK);
        gStartAborted.store(1);
    }

    if (!gStartAborted.load())
        ReadDebugConfig(gDataFolder, FixedText(def.keyString, sizeof def.keyString), cl.debugArg);

    gSaveFolder = PrepareSaveFolder(gDataFolder, FixedText(def.saveSubFolder, sizeof def.saveSubFolder), title);
    if (!gStartAborted.load() && ProcessSaveDeletions(gDataFolder, gSaveFolder, title, english) == SaveDelOutcome::Refused)
        gStartAborted.store(1);

    gCpuCount = std::min<uint32_t>(std::max<uint32_t>(GetProcessorCount(), 1), 32);

    // The preference file lies in the save folder, also when its name holds sub folders.
    const std::string prefsPath = PrefsFilePath(gSaveFolder, FixedText(def.prefsFile, sizeof def.prefsFile));
    if (!prefsPath.empty()) {
        gRenderMode = ReadPrefsFile(prefsPath);
        if (gRenderMode > 2) gRenderMode = 1;
    }
    if (!gStartAborted.load() && gRenderMode == 0) {
        std::string q = Text(english, "DirectXを使用しない設定になっています\r\nこのまま起動してもよろしいですか？",
                             "Would you like to launch the game without DirectX active?");
        if (ShowMessageBox(title, q, static_cast<uint32_t>(MB_YESNO) | MB_ICONQUESTION) == IDNO) gRenderMode = 1;
    }

    // The main window at the game size. It is shown at once (the scenario's first display
    // command would otherwise be the first to show it).
    SetMainWindowProc(MainWndProc);
    gOnMainWindowDestroy = OnMainWindowDestroy;
    if (!CreateMainWindow(title, gameWidth, gameHeight)) {
        std::fprintf(stderr, "zarn: cannot create the main window\n");
        return FinishProcess(0, 0, 0);
    }
    if (!gStartAborted.load()) ShowMainWindow(true);
    SetProcessHighPriority(gHighPriority.load() != 0);

    // The presenter, then the scene buffers at the game size.
    ConstructScreenState();
    if (CreatePresenter(gameWidth, gameHeight, gRenderMode) == PresenterKind::Software && gRenderMode != 0) {
        ShowMessageBox(title,
                       Text(english, "DirectXの必要機能が使用できない環境です。（DirectXによる画像処理をOFFにして実行します）",
                            "Functions requiring DirectX cannot be launched. (Please set DirectX image processing to OFF.)"),
                       MB_OK);
        gDxUnavailable.store(1);
        gRenderMode = 0;
    }
    InitSceneBuffers(static_cast<uint32_t>(gameWidth), static_cast<uint32_t>(gameHeight));

    if (gStartAborted.load()) {
        SendWindowMessage(WM_CLOSE, 0, 0);
        return FinishProcess(Pump(), 0, 0);
    }

    BeginTimerResolution();
    gTimerResolutionHeld = true;
    gSoundReady.store(StartSoundSystem(def.channelCount, gDataFolder) ? 1 : 0);
    InstallSubsystemHooks();
    StartTimers();
    StartThreads(english, title);
    return FinishProcess(Pump(), gameWidth, gameHeight);
}
