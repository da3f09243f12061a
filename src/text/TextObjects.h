// Text and number objects: pictures made instead of loaded. A text is drawn into a new
// transparent picture of a given size with a font (made for the command, or one of the script
// fonts); a number is composed from a digit strip held in a CG buffer. The picture goes into an
// object (staged, shown at the next commit) or into a CG buffer (whose viewers follow it).
//
// Every function that changes the scene takes gObjLock itself (the caller must not hold it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/SystemDat.h"
#include "graphics/CGImage.h"
#include "text/TextLayer.h"

// A text picture: width x height pixels, the text in colour, kinsoku rules when lineRules.
struct TextPictureRequest {
    uint16_t width = 0, height = 0;
    bool lineRules = false;
    ColorBGR colour;
    TextFont font;
    int32_t linePitch = 0;       // the font's height
    std::string text;            // CP932 with the message escapes
};

// Draws the text into a new plain picture with a mask of 0 (transparent where nothing is
// drawn), unit by unit: a double-byte character, "\U"/"\u" with four hexadecimal digits, "\R" or
// "\r", "\\", or any other single byte. Returns the number of characters that did not fit (each
// is left out and the drawing goes on). A size of 0 makes no picture.
uint32_t DrawTextPicture(CGImage* picture, const TextPictureRequest& request);

// The object form: the picture replaces the image of the object's new-image layer (an image of
// its own, link -2, dest and scr spanning it). Returns the overflow count; nothing is done for
// a number outside the table.
uint32_t PutTextPictureIntoObj(int32_t objNo, const TextPictureRequest& request);
// The buffer form: the buffer's picture is replaced (its name kept) and its viewers follow.
uint32_t PutTextPictureIntoCgb(int32_t cgbNo, const TextPictureRequest& request);

// Digit strips: kind 0 has 10 cells (0 to 9), kind 1 eleven (and "-"), kind 2 twelve (and "-",
// "+"), any other kind the whole strip as one cell. Kinds other than 0 have a sign cell.
// The number is drawn in `digits` cells (a digit count of 0 counts as 1), right-aligned in
// empty cells, or with zeros when zeroFill; a sign stands right before the first digit, or
// leftmost with zero fill; zero has no sign. False, with no picture made, when the magnitude
// has more decimal digits than the count or the strip is too narrow for its cells.
bool RenderNumberImage(CGImage* target, const CGImage& strip, uint8_t kind, uint8_t zeroFill, uint8_t digits,
                       int32_t number);

// "NumOBJ" and "NumCGB": the number from the strip buffer into the object's new-image layer or
// into the target buffer. False when it does not fit (the object or buffer is then unchanged)
// or a number is outside its table or the strip buffer is empty.
bool PutNumberIntoObj(int32_t objNo, int32_t stripCgbNo, uint8_t kind, uint8_t zeroFill, uint8_t digits,
                      int32_t number);
bool PutNumberIntoCgb(int32_t cgbNo, int32_t stripCgbNo, uint8_t kind, uint8_t zeroFill, uint8_t digits,
                      int32_t number);
