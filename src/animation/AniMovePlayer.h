// The AniMove player: plays an AniMove file (a table of CG frames, each with its display time)
// on one layer of an object, one player thread per playing object (RunAniMoveThread).
//
// A player works on the layer it was started for (layer B when it holds an image, else layer A;
// a restart of layer A's play names layer A) and follows it: when the composer moves layer B
// into layer A it goes on with layer A; a player of layer A whose object then gets a layer B
// image ends once layer B loses it again and layer A has none. It ends at quit, when the
// layer's aniMoveMode becomes 0, when its file has fewer than two frames or cannot be read,
// and when the layer's players generation (generations[GEN_PLAYER]) changes: every start
// raises it, and so do a release or detach of the layer and a cell-animation start.
//
// Timing. The clock is gAniMoveTimer (its scaled milliseconds: the game speed applies unless
// gMovieSpeedExempt is set). Frame times accumulate on a deadline, so there is no drift:
// frame k is due once the clock, less the time held, has passed the start plus the times of
// frames 1..k-1 (frame 0 is the one the starting command showed). A frame time is the file's
// time plus aniMoveSpeedAdd (a sum of 0 or less counts as 1 ms) divided by aniMoveSpeed, and
// never less than 1 ms, so a fast play cannot stall the deadline. While a screen effect runs,
// or the object's aniMoveHold is 1 and the skip key is requested, the play holds: the time
// held counts for no frame.
//
// Frames. The next frame is decoded ahead, outside every scene lock (the loaders take the
// image toolkit's lock only). A due frame is put into the layer when the composer has taken
// the previous one (frameReady 0); when several frames came due at once (a late pass) only
// the latest is decoded and shown: a frame decoded ahead that was overtaken before it was due
// is dropped. A frame decoded because it was due is put even when later ones came due while it
// decoded, so a decoder slower than the frames still shows every frame it decodes.
// aniMoveFrame is always the index of the frame the layer shows, so a save and a restarted
// player agree with the picture. A frame that cannot be decoded is skipped; its time passes
// all the same.
//
// Lists. A layer's play list (up to ten entries, each a file and a repeat count) plays in one
// of six orders (listMode 0..5, NextAniMoveListEntry); random orders draw from the player
// thread's own generator, which starts at the generator's initial state (never seeded).
//
// Start hand-off. StartAniMovePlayer gives the player its file and layer in its own start
// record, raises the layer's generation itself (so the later of two starts wins) and returns
// once the player has read its file's table: no shared hand-off slot, no timed wait.
//
// Waiting. A player blocks until its next deadline on its own clock (converted to real time by
// the game speed, bounded so that it notices the quit flag), or until WakeAniMovePlayers (the
// commands that change a play, every start and every scene commit call it). While it holds
// (neither a screen effect's end nor the skip key has a wake-up) and between a commit and the
// composer's frame of it, it looks again every few milliseconds.
// The start barrier is the commit of the batch the player was started in ("Disp" and the other
// commits): it starts once gAnimGo is 1 or a commit has happened since its start.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/Scene.h"

// Players placed on processor 0 and on processor 1 (with four or more processors).
extern std::atomic<uint8_t> gAniMoveCpuLoad[2];

// Starts a player for a layer of the object (layer 0: layer A; any other value: the current
// layer, B when it holds an image, else A) from a resolved file (path, offset and size of
// ResolveDataPath), best without gObjLock. Returns once the player has read the file's table;
// false when the number is outside the table, no thread could be made or the table cannot be
// read (that player ends at once and the play state of the layer is left as it is).
bool StartAniMovePlayer(int32_t objNo, int layer, const std::string& path, uint64_t offset, uint32_t size);

// Makes StartAniMovePlayer the scene's AniMove start hook and wakes the players at every scene
// commit (after the effect workers' commit hook, so call it after InstallEffectHooks);
// skipRequest tells whether the skip key is requested (the input thread's request; null =
// never).
void InstallAniMovePlayers(bool (*skipRequest)());

// Every waiting player takes an early look at its state (commands that change a play, tests
// that move the clock).
void WakeAniMovePlayers();

// Players started and not yet ended.
size_t AniMovePlayerCount();

// Tests: wakes every player and waits (bounded by boundMs of real time) until each has run a
// pass after the wake-up, has ended, or has looked at its start barrier after the wake-up and
// found it still closed. True when that happened in time.
bool SettleAniMovePlayers(uint32_t boundMs);

// Ends every player at its next look and waits (bounded) for the threads to return. True when
// they all did.
bool ShutDownAniMovePlayers(uint32_t boundMs);

// ---------------------------------------------------------------------------------------
// Frame times and play lists (also used by the commands; caller holds gObjLock where a layer
// is passed)
// ---------------------------------------------------------------------------------------
// The time of a frame stored as fileMs, with the layer's offset and divisor: at least 1 ms.
// A divisor that is 0, negative or not a number counts as 1.0.
uint32_t AniMoveFrameTimeMs(uint32_t fileMs, int32_t add, double speed);

// A draw between lo and hi inclusive (either order) from the calling thread's generator.
using AniMovePick = int32_t (*)(int32_t lo, int32_t hi);

// Index of the last entry of a layer's list: the leading entries with a name, less one (-1
// for an empty list).
int AniMoveListLast(const ObjLayer& layer);
// The entry a looping list plays after the current one (listIndex), by listMode; modes 4 and
// 5 shuffle the list (names and repeat counts) when they wrap.
uint8_t NextAniMoveListEntry(ObjLayer& layer, AniMovePick pick);
// The shuffle a new list of modes 4 and 5 gets before it plays: entries 1..last exchanged with
// pick(1, last) in turn (entry 0 always plays first).
void ShuffleNewAniMoveList(ObjLayer& layer, AniMovePick pick);

// Size of an AniMove frame as the layer sees it: the stored pixels' offset plus their size.
int32_t AniMoveFrameWidth(const CGImage& frame);
int32_t AniMoveFrameHeight(const CGImage& frame);
// Puts a frame into the layer's image with the layer's transform: a copy of the frame when the
// transform rectangle is the whole frame or the frame is not a toolkit image, else the source
// rectangle drawn over the frame's size and turned (with an opaque mask first when the angle
// is not a multiple of 360). False, with the image left as it was, when the turn draws nothing.
bool PutAniMoveFrame(ObjLayer& layer, const CGImage& frame);
