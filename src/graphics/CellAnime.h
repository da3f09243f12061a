// The cell animation player: shows, one after another, the CG buffer images named by an object
// layer's cell table (ObjLayer::cells, cellCount), each for its own wait, by sharing the buffer's
// image into the layer (a descriptor copy; only a layer with a spin angle gets a rotated image
// of its own). One player per playing object, on its own thread (RunAniPlayThread).
//
// A player follows the layer it started on: layer B when it held an image, else layer A. When
// the composer moves layer B into layer A the player goes on with layer A; when it started on
// layer A and layer B then gets an image, it ends once layer B loses it again. It ends at quit,
// when aniPlayMode becomes 0, when the table is emptied, and when the layer's players
// generation (generations[GEN_PLAYER]) changes (a release of the layer, a newer cell or AniMove
// player).
//
// Timing is on gAnimTimer (the cells' clock, integer milliseconds of its scaled count). A cell
// is due once more than its wait has passed since it started; a late player catches up by
// skipping cells (at most cellCount + 1 per pass) instead of showing them late. While the
// object is hidden (shown, shownRequested and shownBefore all 0) or a screen effect runs, the
// current cell's time starts again. While commands stage a batch that has no frame ordered the
// player leaves the layer alone.
//
// Waiting: the thread blocks until the current cell's deadline. While it has nothing to time
// (the start barrier, a hold, a staged batch) it waits for the next composed frame (the
// composer calls NotifyCellPlayersFrame after every frame), since every end of such a state is
// followed by one. Both waits are bounded by a quarter of a second, in which the quit flag is
// seen. Tests that move an injected clock call WakeCellPlayers.
// Tests may also run the players without threads (SetCellPlayerThreads(false)) and step them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/Scene.h"

// Starts a player for the object (caller holds gObjLock and has set the layer's aniPlayMode):
// takes the layer (B when it holds an image, else A), raises its players generation (which
// ends any older player of that layer) and creates the thread, whose handle is not kept. The
// player waits for the start barrier (gAnimGo) before its first pass. False when the number is
// outside the table or no thread could be made.
bool StartAniPlayer(int32_t objNo);

// Wakes every waiting player for an early look at its state.
void WakeCellPlayers();
// Called by the composer after each frame.
void NotifyCellPlayersFrame();

// Players made and not yet ended (threads or stepped ones).
size_t CellPlayerCount();
// Passes run so far by all players, and a wait (bounded by boundMs of real time) until that
// count exceeds `after`; for tests of the threads.
uint64_t CellPlayerPasses();
bool WaitCellPlayerPasses(uint64_t after, uint32_t boundMs);

// Ends every player at its next look and waits (bounded by boundMs) for the threads to return
// (shut-down, tests). Returns whether they all did.
bool ShutDownCellPlayers(uint32_t boundMs);

// Tests: with threads off, StartAniPlayer makes no thread and StepCellPlayers runs one pass of
// every player in creation order, returning how many are still running.
void SetCellPlayerThreads(bool threads);
size_t StepCellPlayers();

// The cell at index i of a layer's table; a cell past the table (or past cellCount) reads as
// an empty cell.
AniCell GetAniCell(const ObjLayer& layer, uint32_t i);
