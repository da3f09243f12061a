// The message text, message window and text setting commands, the selection and backlog
// commands' engine parts, and the message state of a new engine.
#pragma once

#include <cstdint>

#include "text/MessageWindow.h"

struct ScriptContext;
struct ScriptEngine;

// The message state from the game definition and message window 0 built into its objects (at
// engine construction, after the text layers; the scene tables must exist); the backlog
// emptied; the selection state with selection window 0 built into the choice objects.
// The reader's window key shows and hides the window (and the choices) through the input's
// query; the voice commands record into the backlog through their hook.
void ConstructMessageParts(ScriptEngine& engine);
// Lets go of the reveal clock and the hooks (at engine teardown).
void DestroyMessageParts();

// Loads a window picture by its file name from the CG group of the engine's data.
WindowPictureLoader MessageCgLoader(ScriptEngine& engine);

// The selection parts (SelectionCommands.cpp): the state of a new engine and the hooks through
// which the input and the dispatcher ask about selections; their removal.
void ConstructSelectionParts(ScriptEngine& engine);
void DestroySelectionParts();
// "SelectSelWnd" n, also at engine construction (ctx null: failures go to the engine's box).
void SelectSelectionWindow(ScriptContext* ctx, ScriptEngine& engine, uint16_t n);
