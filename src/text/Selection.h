// The selections: the choices a reader picks, shown as display objects of the selection window
// in use (SelWndDef number gEngineText.selWndNo), pointed at with the mouse or moved with the
// Up and Down keys, and picked by the decide pulse.
//
// Choice i owns four objects, objSelFirst + 4i + k of the game definition: k = 0 the background
// panel, 1 the choice picture, 2 the choice text, 3 the focused picture (the extended selection
// only). The capacity is (objSelEnd - objSelFirst) / 4. Each selection point of a Seen owns one
// 32-bit read word (SeenEntry::choiceMasks): bit i is set once choice i was picked; choices from
// 32 on have no read bit.
//
// Layout of n choices (w, h: the size of the record's picture 0; extra: a choice's widening,
// its text width + 2 x the text margin - w; max: the largest extra):
//   block x: modes 0 and 3 anchor x - (w + max) / 2, modes 1 and 4 anchor x, modes 2 and 5
//   anchor x - w - max; block y = anchor y - h / 2;
//   choice i at y = block y - n (h + gap) / 2 + i (h + gap), x = block x plus (max - extra) / 2
//   in mode 0, 0 in modes 1 and 4, max - extra in mode 2, max / 2 in mode 3, max in mode 5;
//   in modes 0 to 2 the choice picture is picture 0 widened by extra columns (the record's
//   widening column repeated, or columns dropped when extra is negative), in modes 3 to 5 a copy.
//
// Everything here runs on the script thread; the functions that touch objects are called with
// gObjLock held (the commands request and await the frames after leaving it).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Rect.h"
#include "common/SystemDat.h"
#include "text/MessageWindow.h"

struct SeenEntry;

constexpr uint8_t SEL_NO_FOCUS = 0xFF;
constexpr uint32_t SEL_READ_BITS = 32;
enum SelPart : int { SEL_PART_PANEL = 0, SEL_PART_PICTURE = 1, SEL_PART_TEXT = 2, SEL_PART_FOCUSED = 3, SEL_PARTS = 4 };
// msgWaitState while choices wait for the reader.
constexpr uint8_t MSG_WAIT_SELECT = 3;

struct ChoiceLayout {
    int32_t x = 0, y = 0;   // left and top of the choice picture
    int32_t extra = 0;      // widening of picture 0
};

struct SelectionState {
    uint8_t capacity = 0;            // choice slots of the definition's object range
    uint8_t count = 0;               // choices shown (selCount); changed under gObjLock, which the
                                     // input thread's window key holds when it reads it
    uint8_t flags = 0;               // "SelEXflgparm"
    uint32_t readIndex = 0;          // read word of the selection point
    uint16_t seenNo = 0xFFFF;        // Seen of the selection point (0xFFFF: none)
    std::vector<ChoiceLayout> choices;  // capacity entries
    int32_t extraMax = 0;
    uint8_t focus = SEL_NO_FOCUS;
    uint8_t prevFocus = SEL_NO_FOCUS;
    bool pointerKnown = false;       // lastPointer holds a position seen by a waiting run
    int32_t lastPointerX = 0, lastPointerY = 0;
    bool upLatch = false, downLatch = false;  // the press of Up / Down was taken
    // The "SEL" in progress: where it stands, where its variable operand is, what follows it.
    bool selWaiting = false;
    uint32_t commandPos = 0, variablePos = 0, afterPos = 0;
    // The extended selection's "SelEXLoop" waits for its pick.
    bool exLoopRunning = false;
    // The button-key hold: raised by every selection that builds choices, lowered when it ends
    // (the buttons leave the Up and Down keys and keyboard decides alone while it is above 0).
    uint32_t keyHold = 0;
};

extern SelectionState gSelection;
// 4 x the choices while a selection shows them, else 0 (the input thread repeats no decide key
// while it is not 0; saves store it).
extern std::atomic<uint32_t> gSelObjCount;

// A new engine: no selection, the capacity from the definition (at most 255).
void ResetSelectionState(const SystemDat& sd);

// Object number of part k of choice i (-1 when outside the object table or the capacity).
int32_t ChoiceObjNo(uint32_t choice, int part);
// The number as the definition gives it, whether or not such an object exists.
int32_t ChoiceObjNoUnchecked(uint32_t choice, int part);

// The record's four choice pictures of selection window n, loaded once per file name (an empty
// name: a transparent blank of itemSize; failed[i] tells which named picture could not be
// loaded). Touches no object: a load calls it for a saved window not built in this run.
void LoadSelectionPictures(const SystemDat& sd, uint16_t n, const WindowPictureLoader& load, bool failed[4]);
// Builds selection window n (caller holds gObjLock): the record's four choice pictures
// (LoadSelectionPictures), then for every slot its panel (a picture of itemBackWidth x the item
// height in the panel colour and alpha, when the record has panels), its choice picture and
// its text picture (itemTextSize, transparent), all hidden and unlinked from CG buffers; the
// choice text layer is set up at itemTextSize. Opens a scene batch when openBatch.
void BuildSelectionWindow(const SystemDat& sd, uint16_t n, const WindowPictureLoader& load, bool openBatch,
                          bool failed[4]);
// Picture i (0 normal, 1 focused, 2 normal already chosen, 3 focused already chosen) of the
// window in use; an empty image when there is none.
const CGImage& SelectionPicture(int i);

// The read word of a selection point (null when the Seen has no such word).
uint32_t* SelectionReadWord(SeenEntry* seen, uint32_t index);
bool IsChoiceRead(const uint32_t* word, uint32_t choice);
// Does a choice show the already-chosen pictures 2 and 3: never in modes 2 and 3 of
// "SelEXflgparm", always in modes 4 and 5, else when it was read.
bool ShowsReadPictures(uint8_t flags, bool read);
// Bit choice of the word: 1 for on, 0 for off (choices from 32 on change nothing).
void SetChoiceRead(uint32_t* word, uint32_t choice, bool on);

// ---------------------------------------------------------------------------------------------
// Building the choices (caller holds gObjLock)
// ---------------------------------------------------------------------------------------------
// Starts a new set of choices: none counted, the largest widening - w.
void BeginChoices();
// The choice text of the next slot, drawn into its text picture with the record's font and
// colour; the slot is counted even when the text did not fit. With rebuildObjects (the extended
// selection) the slot's four objects are first released and built again, hidden. Returns
// DrawTextToCgb's result (3: the text is wider than the choice text layer and the choice has no
// text; its picture is not widened). The caller checks the capacity first.
uint8_t AddChoiceText(const SystemDat& sd, std::string_view cp932Text, bool rebuildObjects);
// Lays the counted choices out and gives them their objects. "SEL" (extended = false): the
// choice picture is picture 0 and panel, picture and text are shown at once. The extended
// selection: every object of the choice is built anew and hidden, the choice and focused
// pictures being pictures 2 and 3 where usePictures23(i), else 0 and 1. Publishes
// gSelObjCount. Returns false when a widening could not be made (the choice keeps its
// unwidened picture; the caller reports STRETCH_LIMIT_MESSAGE).
bool PlaceChoices(const SystemDat& sd, bool extended, const std::vector<bool>& usePictures23);
// The choice picture (and for the extended selection the focused one) of choice i made again
// from pictures 2 and 3 or 0 and 1 ("SelEXPulsReSet"); position and visibility stay.
bool RepictureChoice(const SystemDat& sd, uint32_t i, bool usePictures23);

// ---------------------------------------------------------------------------------------------
// Pointing and picking (caller holds gObjLock where objects change)
// ---------------------------------------------------------------------------------------------
// The choice under the game point (the choice picture's rectangle, or the panel's when it has
// no picture), or SEL_NO_FOCUS. Takes gObjLock.
uint8_t FindChoiceAt(int32_t x, int32_t y);
// The focus a waiting run gives: from the pointer when it moved since the last run (any
// position counts as moved on the first run), else one step by a new press of Up (back, from
// none or the first to the last) or Down (on, past the last to the first). The system menu
// being open keeps the focus.
uint8_t NextChoiceFocus(uint8_t focus);
// "SEL": the choice picture of choice i shows picture 1 (focused) or 0, widened as placed.
void ShowChoiceFocusPicture(uint32_t i, bool focused);
// The extended selection: the focused picture (object 3) of choice i shown or hidden at once.
void ShowChoiceFocusObject(uint32_t i, bool shown);
// Every object of parts [firstPart, endPart) of every counted choice shown or hidden at once;
// hiding also drops their links to CG buffers.
void ShowChoiceObjectsNow(int firstPart, int endPart, bool shown);
// "D_SelEXShow": panel, picture and text of every counted choice staged shown or hidden, the
// focused picture staged hidden.
void StageChoiceObjects(bool shown);
// The choices are gone: none counted, no focus, gSelObjCount 0.
void EndChoices();

// The button-key hold, raised by 1 and lowered by 1 (never below 0).
void RaiseSelectionKeyHold();
void LowerSelectionKeyHold();

// ---------------------------------------------------------------------------------------------
// The message window's state (caller holds gObjLock)
// ---------------------------------------------------------------------------------------------
// Restaging for the window's state bytes: the choice objects that have a picture are staged
// hidden unless the window is shown (state 2) and they are panel, picture or text of a counted
// choice, which are staged shown.
void RestageChoiceObjects(uint8_t windowState);
// The reader's window key: the same, at once (shown, staged and previous bytes).
void ToggleChoiceObjectsNow(uint8_t newState);
// The panels of every slot filled with the panel colour and alpha (when the record has panels).
void RepaintChoicePanels(const SystemDat& sd);
// The reset commands: every choice object hidden and dirty, the selection state cleared (no
// choices, no focus, no "SEL" or "SelEXLoop" waiting, key hold 0, gSelObjCount 0).
void ClearSelectionObjects();
