// Scene operations: what the object and CG buffer commands do to the scene, one function per
// operation. Each takes gObjLock itself (the caller must not hold it), stages its change as a
// scene batch where the command does (BeginSceneBatch), and leaves the commit to "Disp".
// The commands read and check their operands and report errors; the operations only act.
// A number outside its table makes an operation do nothing (and report false where it returns
// a result), so tests and tools may call them directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/Rect.h"
#include "graphics/CGImage.h"

struct ResolvedFile;

// Where a new image comes from: fills *into (run under gObjLock) and tells whether it worked.
using ImageSource = std::function<bool(CGImage* into)>;
// A CG file (LoadCgFromFileAny: its magic picks the decoder).
ImageSource ImageFromFile(const ResolvedFile& file);
// A deep copy of an image held in memory (tests, generated pictures).
ImageSource ImageCopyOf(const CGImage& image);

// ---------------------------------------------------------------------------------------
// Images into objects and buffers
// ---------------------------------------------------------------------------------------
// "LoadOBJ": staged; the image goes to the object's new-image layer, which gets fileName as
// its file name, link -1 and the state of a new image. On failure the layer stays released.
bool LoadObjImage(int32_t objNo, const ImageSource& source, std::string_view fileName);
// "LoadCGB": the objects that show the buffer are refreshed and follow its new image. On
// success the buffer's name is name; on failure it keeps what the loader left (and its name
// only while it still holds an image).
bool LoadCgbImage(int32_t cgbNo, const ImageSource& source, std::string_view name);
// "CGBLink": the object shows the buffer's image (shared). False when the buffer is empty.
bool LinkObjToCgb(int32_t objNo, int32_t cgbNo);
// "CGBCopy": the object gets its own copy of the buffer's image, named after the buffer (link
// -1), or nameless (link -2). False when the buffer is empty.
bool CopyCgbToObj(int32_t objNo, int32_t cgbNo);
// "OBJCopyToCGB" (two arguments): the buffer gets a copy of the image of the object's current
// layer and its file name; an object without image leaves the buffer as it is.
void CopyObjToCgb(int32_t cgbNo, int32_t objNo);
// "CGBCopyToCGB" (two arguments): the target gets a copy of the source's image and its name;
// a buffer copied onto itself gets a fresh copy of its own image. False when the source is
// empty.
bool CopyCgbToCgb(int32_t targetNo, int32_t sourceNo);

// The part (left, top)-(right, bottom) of an image, scaled to width x height and turned by
// angle degrees about its centre, with the interpolation in the low byte of interpolation.
struct TurnedCopy {
    int32_t width, height, left, top, right, bottom, angle, interpolation;
};
// "OBJCopyToCGB" (ten arguments): the source is the object's layer B when it holds a toolkit
// image, else layer A when it has an image. The buffer is named after the source image's file
// name (empty for archive loads) and the source layer's AniMove state is set to the copy's
// transform. False when there is no source (the buffer unchanged, its viewers refreshed) and
// when the toolkit refuses the size of the copy (the buffer left empty and nameless, the source
// layer unchanged).
bool CopyObjToCgbTurned(int32_t cgbNo, int32_t objNo, const TurnedCopy& turn);
// "CGBCopyToCGB" (ten arguments), named after the source buffer: false when the source holds
// no toolkit image (nothing changed) and when the toolkit refuses the size (the target left
// empty and nameless).
bool CopyCgbToCgbTurned(int32_t targetNo, int32_t sourceNo, const TurnedCopy& turn);

// ---------------------------------------------------------------------------------------
// Releasing
// ---------------------------------------------------------------------------------------
// "ReleaseCGB": the layers that show the buffer are released (a shown object is staged and
// hidden), then the buffer is emptied.
void ReleaseCgb(int32_t cgbNo);
// "ReleaseCGBRange": every buffer from the lower number up to the higher, the higher excluded.
void ReleaseCgbRange(int32_t a, int32_t b);
// "ReleaseOBJ": both layers released; a shown object is staged and hidden, a hidden one is
// freed without staging.
void ReleaseObj(int32_t objNo);
// "AllReleaseOBJ": staged (always), then "ReleaseOBJ" for every object of the ranges.
void ReleaseObjRanges(uint32_t rangeMask);
// "AllHideReleaseOBJ": the hidden objects of the ranges are released, without staging.
void ReleaseHiddenObjRanges(uint32_t rangeMask);

// ---------------------------------------------------------------------------------------
// Whole objects (each closes the start barrier and restarts AniMove players afterwards)
// ---------------------------------------------------------------------------------------
// "CopyOBJ": the target becomes a copy of the whole source record with images of its own
// (links to CG buffers stay links); its program effect is off. Equal numbers do nothing.
void CopyObj(int32_t targetNo, int32_t sourceNo);
// "MoveOBJ": the whole source record moves to the target; the source keeps no image and no
// file names and is hidden.
void MoveObj(int32_t targetNo, int32_t sourceNo);
// "ChengeOBJ": the two records exchange their contents.
void SwapObjs(int32_t a, int32_t b);
// "BakToOBJ": layer B becomes a copy of layer A, unless layer A has no image or keep is
// nonzero and layer B has one. Returns whether it copied.
bool BackUpObjLayer(int32_t objNo, uint8_t keep);
// "AllBakToOBJ": the same for every object of the ranges (no AniMove restart).
void BackUpObjLayerRanges(uint32_t rangeMask, uint8_t keep);

// ---------------------------------------------------------------------------------------
// Visibility, position and queries
// ---------------------------------------------------------------------------------------
// "ShowOBJ": stages the visibility of an object that has an image; false (nothing staged)
// when it has none.
bool ShowObj(int32_t objNo, bool show);
// "AllShowOBJ": staged (always); every object of the ranges that has an image.
void ShowObjRanges(uint32_t rangeMask, bool show);
// "GetShowOBJ": the object has an image and is shown, about to be shown or just hidden.
bool IsObjShown(int32_t objNo);
// The placement of "ObjPosDest": staged, the start barrier closed, and the image of layer B
// (moved there from layer A first) placed with its left-top at (x, y), its size kept. The
// AniMove restart that follows a property command is the caller's.
void SetObjDestPosition(int32_t objNo, int32_t x, int32_t y);
// "GetObjFileName": the file name of the object's current layer (B when it has an image).
std::string GetObjFileName(int32_t objNo);

// ---------------------------------------------------------------------------------------
// Object properties
// ---------------------------------------------------------------------------------------
// What a property command changes on the object's layer B (layer A's image moved there first).
enum class ObjProperty : uint8_t {
    PosDest,         // x, y: dest moved to (x, y), size kept
    PosDestOffset,   // dx, dy
    PosScr,          // x, y: scr moved to (x, y)
    PosScrOffset,    // dx, dy
    SizDest,         // w, h: dest right = left + w, bottom = top + h
    SizDestOffset,   // dw, dh: right += dw, bottom += dh, a result below 1 becoming 0
    SizScr,          // w, h
    SizScrOffset,    // dw, dh
    Siz,             // w, h on dest and scr
    SizOffset,       // dw, dh on dest and scr
    RectDest,        // left, top, right, bottom
    RectDestOffset,  // dl, dt, dr, db: each edge moved
    RectScr,
    RectScrOffset,
    Rect,            // dest and scr set to the same rectangle
    RectOffset,      // dest and scr edges moved
    ZoomMode,        // mode (low byte)
    Alpha,           // alpha (low byte)
    Color,           // light r, g, b, add r, g, b, saturation r, g, b (low 16 bits each)
    Value,           // colour add r, g, b
    Light,           // light r, g, b
    Sai,             // saturation r, g, b
};
// How many values a property takes (2, 4, 1, 9 or 3).
int ObjPropertyArgCount(ObjProperty property);

// A property change with the command's values (the first ObjPropertyArgCount are used).
struct ObjPropertyChange {
    ObjProperty property = ObjProperty::PosDest;
    int32_t values[9] = {};
};

// Rectangle coordinates are kept within +-OBJ_COORD_LIMIT (larger values saturate), so that
// widths, rotation margins and the composer's growth of a rectangle stay inside an int.
constexpr int32_t OBJ_COORD_LIMIT = 1 << 29;

// A single-object property command: staged, the start barrier closed, the object marked
// dirty, layer A's image moved into layer B, the change made on layer B and copied into the
// layer's effect targets. A rectangle never leaves the change inverted: a right edge below
// its left becomes the left, a bottom below its top the top. Then, outside gObjLock, the
// AniMove player of a layer B that plays an AniMove file is started again.
void SetObjProperty(int32_t objNo, const ObjPropertyChange& change);
// The "All" form: staged and the barrier closed even when no object is selected; the change
// for every object of the ranges in ascending order, with or without image; then the AniMove
// restarts.
void SetObjPropertyRanges(uint32_t rangeMask, const ObjPropertyChange& change);

// "ObjSpin": staged, dirty, layer A's image moved into layer B. False when layer B then has no
// image (the staging stays). Otherwise the layer is shown turned by angle degrees from its
// unrotated image (kept as baseImage; 0 gives the unrotated image back), and spin and
// spinTarget are the angle. A rotation that cannot be made leaves the layer unrotated with
// spin 0 (the result is still true: the object had an image).
bool SpinObj(int32_t objNo, int32_t angle);

// "ObjReColor": staged, layer A's image moved into layer B; when layer B has an image, its
// pixels inside the drawn part (scr, in the picture's coordinates, clipped to the stored
// pixels) get the colour and the mask stays. An image shared with a CG buffer or another layer
// is copied first: the layer repaints its own copy (link -2), never the buffer's pixels.
void RecolorObj(int32_t objNo, uint8_t red, uint8_t green, uint8_t blue);

// "GetObjPos": left and top of layer A's dest when only layer A has an image, else of layer B's.
// "GetObjSize": width and height of the current layer's image (layer B when it has an image,
// else layer A); 0, 0 when neither layer has one. "GetObjRect": dest of that layer.
// Each false (nothing written) for a number outside the table.
bool GetObjPosition(int32_t objNo, int32_t* x, int32_t* y);
bool GetObjImageSize(int32_t objNo, int32_t* width, int32_t* height);
bool GetObjDestRect(int32_t objNo, RECT* rect);

// ---------------------------------------------------------------------------------------
// Transformed images
// ---------------------------------------------------------------------------------------
// The source rectangle (x, y, width, height) of an image stretched over a box of boxWidth x
// boxHeight and turned by angle degrees about the box's centre into a new image of the turned
// bounding size (RotateIntoCGBuffer); quality is the interpolation.
struct ImageTurn {
    int32_t boxWidth = 0, boxHeight = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t angle = 0;
    uint8_t quality = 2;
};
// The copy convention: the source given as left, top, right, bottom.
ImageTurn TurnFromEdges(int32_t boxWidth, int32_t boxHeight, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t angle, uint8_t quality);

// Where a transformed image in an object's new-image layer came from.
struct TurnedOrigin {
    std::string fileName;      // the layer's aniMoveFile
    uint8_t aniMoveSource = 0; // 0 CG folder, 1 AniMove folder
    uint32_t frame = 0;        // aniMoveFrame
};

// "LoadOBJTrans", "LoadOBJAniFrame", "LoadOBJAniFrameTrans(Ex)": staged; the picture of the
// source (turned when turn is not null) goes to the object's new-image layer as for "LoadOBJ",
// an image of the layer's own (link -2), dest and scr spanning it, the layer's transform state
// set to the turn. False when the source gives no picture or the turn draws none: the layer
// then stays released.
bool LoadObjImageTurned(int32_t objNo, const ImageSource& source, const ImageTurn* turn, const TurnedOrigin& origin);
// "CGBCopyTrans": the buffer's image turned into the object, named after the image's file
// name. False, with nothing changed, when the buffer holds no toolkit image.
bool CopyCgbToObjImageTurned(int32_t objNo, int32_t cgbNo, const ImageTurn& turn);
// "OBJTransCopy": the image of the source object's layer A turned into the target (the target
// may be the source: the picture is read before the target layer is released). False, with
// nothing changed, when that layer holds no toolkit image.
bool CopyObjToObjTurned(int32_t targetNo, int32_t sourceNo, const ImageTurn& turn);

// "ObjTrans": layer A's image moved into layer B, which is drawn again from its file in place
// (the source rectangle x, y, width, height of the file's picture over a box of the picture's
// own size; width and height below 1 become 1): the current AniMove frame of an AniMove image,
// else the CG file. A playing AniMove image closes the start barrier and its player is started
// again afterwards (outside gObjLock). A layer whose image has no file, or whose file cannot be
// read, keeps its image.
void RetransformObj(int32_t objNo, int32_t x, int32_t y, int32_t width, int32_t height, int32_t angle,
                    uint8_t quality);
// "ObjTransReSize": layer B drawn again from its CG file, the whole picture over a box of
// width x height (below 1 become 1): scr (0, 0, width, height), dest keeps its left and top.
// A file that cannot be read leaves the image as it was.
void ResizeObjImage(int32_t objNo, int32_t width, int32_t height, int32_t angle, uint8_t quality);
