// The message text, message window and text setting commands, and the message state of a new
// engine.
#pragma once

struct ScriptEngine;

// The message state from the game definition and message window 0 built into its objects (at
// engine construction, after the text layers; the scene tables must exist).
// The reader's window key shows and hides the window through the input's query.
void ConstructMessageParts(ScriptEngine& engine);
// Lets go of the reveal clock and the input's query (at engine teardown).
void DestroyMessageParts();
