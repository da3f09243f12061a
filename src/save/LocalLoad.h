// Loading a local save ("LocalLoad"): the whole file is read and checked first (ParseLocalSaveFile),
// the images it names are decoded, and only then is the running game replaced, block by block.
//
// Order of the work (the script thread, from inside the load menu's call):
//   1. parse and check; the load's locks set (SetLoadLocks, below); decode every image the
//      save names and the pictures of a saved selection window not in use (no lock held);
//   2. gButtonLock; the scene's workers ended by their generation bytes (under gObjLock),
//      then, without gObjLock, a bounded wait until no effect worker runs;
//   3. the processes and their call stacks (process 0's running frame stays: the menu's
//      return resumes the loaded game);
//   4. under gObjLock, in a scene batch: CG buffers, masks, objects, the message-window
//      pictures and state (the saved page goes on only when the game resumes at its "R"),
//      the selection, the background colour; the whole screen dirty;
//   5. key tables and modes; gButtonLock left;
//   6. with no scene lock held: the audio channels, the mouse on/off requests to the main
//      thread, the AniMove players started again.
#pragma once

#include <string>
#include <vector>

struct LocalSaveData;
struct ScriptEngine;

enum class LocalLoadResult {
    Loaded,
    // Nothing changed: the file is missing, of another game, damaged or of another build.
    Refused,
    // The game was replaced, but images named by the save could not be loaded (their
    // slots stay empty).
    LoadedWithMissingFiles,
    // Loading is refused for now (gSaveBlocked): nothing read, nothing changed.
    Blocked,
};

struct LocalLoadReport {
    std::string why;                    // the reason of a refusal
    std::vector<std::string> missing;   // names of images that could not be loaded
};

LocalLoadResult LoadSaveFile(ScriptEngine& engine, const std::string& hostPath, LocalLoadReport* report);

// The load's locks: a checked save about to be applied sets the input-off byte
// (gInputSuspended), the insert-call lock (gInsCallLock: no key or button handling between
// commands) and the buttons' load hold (gButtonLoadHold), and marks process 0's running frame
// by its serial number. The input-off byte ends at the next return of any frame (every return
// clears it). The other two hold until the script leaves the marked frame ("return" or
// "LoadToReturn"; the restored frames are its call stack) or until "LoadToReturn" from any
// frame, which is the only way out once the marked frame was destroyed without a return.
void SetLoadLocks(ScriptEngine& engine);
// Does a "return" of this process leave the frame that ran the load (ask before returning)?
bool ReturnLeavesLoadFrame(const ScriptEngine& engine, uint16_t proc);
// The insert-call lock and the load hold let go, the frame forgotten (gInputSuspended is
// cleared by every return).
void ReleaseLoadLocks(ScriptEngine& engine);

// The images a checked save names, decoded before anything is replaced.
struct PreparedSaveImages;

// Replaces the running game by a checked save (ParseLocalSave with this engine). The caller
// holds no lock. Names of images that could not be loaded go to missing.
void ApplyLocalSave(ScriptEngine& engine, LocalSaveData& data, std::vector<std::string>* missing);
