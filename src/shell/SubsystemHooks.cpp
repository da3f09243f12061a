// What the script machine asks of the other subsystems, filled once at start-up. Entries left
// empty keep their neutral answers (see common/ScriptHooks.h).
#include "shell/SubsystemHooks.h"

#include "animation/AniMovePlayer.h"
#include "commands/AudioCommands.h"
#include "commands/Dispatcher.h"
#include "commands/MessageCommands.h"
#include "debug/DebugConfig.h"
#include "effects/EffectProtocol.h"
#include "input/InputState.h"
#include "input/InputThreads.h"
#include "common/ScriptHooks.h"
#include "common/SystemDat.h"
#include "sound/SoundSystem.h"
#include "text/EngineText.h"
#include "text/Icons.h"
#include "text/MessageText.h"

namespace {

// The engine text is built from gSystemDat, so the game definition must be loaded before an engine
// is constructed.
void ConstructEngineParts(ScriptEngine& engine) {
    ConstructScriptAudio();
    ConstructEngineText(gSystemDat);
    ConstructMessageParts(engine);
}

// Takes the parts down in the reverse of their building order: the message parts, built after the
// engine text, go before it.
void DestroyEngineParts(ScriptEngine&) {
    DestroyMessageParts();
    DestroyEngineText();
}

}  // namespace

void InstallSubsystemHooks() {
    InstallCommandDispatcher();
    InstallEffectHooks();
    // The flag is read on each call, so the answer follows the current request and not its state
    // at installation.
    gEffectSkipRequestHook = [] { return gSkipKeyRequest.load() != 0; };  // the skip key held
    gEffectMsgInstantHook = IsMessageShownAtOnce;
    gProgramEffectTakenOverHook = ReleaseProgramEffectSkipLock;
    InstallInputHooks();
    gInputQueries.hiddenButton = HiddenKoeRepeatButton;
    // The movie players get the same skip test as the effects above.
    InstallAniMovePlayers([] { return gSkipKeyRequest.load() != 0; });
    gScriptHooks.constructEngineParts = ConstructEngineParts;
    gScriptHooks.destroyEngineParts = DestroyEngineParts;
    gScriptHooks.stopSound = StopSoundSystem;
    // Debug mode is looked at once, here, so it must be settled before this call; RunZarnMain runs
    // ReadDebugConfig earlier.
    if (gDebugMode.load()) AllocateAudioReplayFlags();
}
