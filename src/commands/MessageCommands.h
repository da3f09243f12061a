// The message text, message window and text setting commands, and the message state of a new
// engine.
#pragma once

struct ScriptEngine;

// The message state from the game definition and message window 0 built into its objects (at
// engine construction, after the text layers; the scene tables must exist).
void ConstructMessageParts(ScriptEngine& engine);
