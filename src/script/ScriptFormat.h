// The printf-style formatting of "StrPrintf": our own formatter, which checks every conversion
// of the scenario's format against the argument it consumes (the format never reaches the C
// library's vsprintf as a format).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FormatArg {
    bool isString = false;
    int32_t value = 0;
    std::string text;
};

// Formats with the C conversions d i u o x X c s e E f F g G a A p and %%. Each conversion
// takes the next argument; a missing argument counts as 0 or "". An integer conversion given
// a string formats 0; %s given an integer formats its decimal text; %n consumes an argument
// and writes nothing; an unknown conversion is copied as text. Widths and precisions are
// bounded by 512; the result is cut at maxBytes.
std::string FormatScriptString(std::string_view format, const std::vector<FormatArg>& args, size_t maxBytes);

// Half-width to full-width characters (CP932), as the "Z" commands need: printable ASCII and
// half-width katakana become their full-width forms; double-byte characters are copied; a
// byte without a full-width form is left out.
// The result is cut at maxBytes without splitting a double-byte character.
std::string ToFullWidthText(std::string_view cp932, size_t maxBytes);
// Cuts CP932 text at maxBytes without splitting a double-byte character.
std::string CutCp932(std::string_view cp932, size_t maxBytes);
