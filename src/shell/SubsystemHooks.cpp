// What the script machine asks of the other subsystems, filled once at start-up. Entries left
// empty keep their neutral answers (see script/ScriptHooks.h).
#include "shell/SubsystemHooks.h"

#include "commands/AudioCommands.h"
#include "commands/Dispatcher.h"
#include "debug/DebugConfig.h"
#include "effects/EffectProtocol.h"
#include "common/ScriptHooks.h"
#include "sound/SoundSystem.h"

namespace {

void ConstructEngineParts(ScriptEngine&) { ConstructScriptAudio(); }

}  // namespace

void InstallSubsystemHooks() {
    InstallCommandDispatcher();
    InstallEffectHooks();
    gScriptHooks.constructEngineParts = ConstructEngineParts;
    gScriptHooks.stopSound = StopSoundSystem;
    if (gDebugMode.load()) AllocateAudioReplayFlags();
}
