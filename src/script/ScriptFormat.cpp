// The "StrPrintf" formatter and the full-width conversion.
#include "script/ScriptFormat.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/Platform.h"

namespace {

// Formats script text with printf-like rules and converts half-width text to full-width CP932.
// FormatScriptString parses each specification itself, takes arguments in order and lets FormatOne
// rebuild a clean format for snprintf, so script text is never used as a C format. Widths and
// precisions are capped at this limit. CutCp932 and ToFullWidthText work on their own and keep
// byte limits without splitting a double-byte character.
constexpr int MAX_FIELD = 512;

// A value of -1 means not given, which differs from 0: "%.0f" prints no decimals, while "%f"
// prints six.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    char conv = 0;
};

// Formats one value with a format built here from checked parts only.
template <typename T>
std::string FormatOne(const Spec& s, char conv, T value) {
    // Flags "-", width 5 and conversion 'd' give "%-5d". The caller must pass a value whose type
    // suits the conversion, since snprintf cannot check it.
    std::string f = "%";
    f += s.flags;
    if (s.width >= 0) f += std::to_string(s.width);
    if (s.precision >= 0) {
        f += '.';
        f += std::to_string(s.precision);
    }
    f += conv;
    // Holds 1088 bytes, ample for a number with a field of 512. Longer strings are cut to 1087
    // bytes.
    char buf[MAX_FIELD * 2 + 64];
    int n = std::snprintf(buf, sizeof buf, f.c_str(), value);
    if (n < 0) return std::string();
    // snprintf returns the length it wanted to write, which can exceed the buffer, so the length
    // is limited here.
    return std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

}  // namespace

std::string FormatScriptString(std::string_view format, const std::vector<FormatArg>& args, size_t maxBytes) {
    std::string out;
    size_t next = 0;
    static const FormatArg kNone;      // a missing integer: 0
    static const FormatArg kNoText{true, 0, {}};  // a missing string: ""
    // Returns references into args or to the static defaults, so they stay valid after the lambda
    // ends. Once the arguments run out, next no longer moves.
    auto take = [&]() -> const FormatArg& { return next < args.size() ? args[next++] : kNone; };
    // Needs its own default: with kNone, a missing "%s" would print "0" instead of nothing.
    auto takeText = [&]() -> const FormatArg& { return next < args.size() ? args[next++] : kNoText; };
    auto takeInt = [&]() -> int32_t {
        const FormatArg& a = take();
        // A string given where a number is expected is still consumed and counts as 0.
        return a.isString ? 0 : a.value;
    };
    size_t i = 0;
    // The limit is tested between pieces only. One piece can overshoot it, which the final resize
    // corrects.
    while (i < format.size() && out.size() < maxBytes) {
        char c = format[i];
        // Scanning by byte is sound for CP932, because '%' (0x25) lies below the range of trail
        // bytes.
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t start = i++;
        Spec s;
        while (i < format.size() && std::strchr("-+ #0", format[i]) && s.flags.size() < 8) {
            // Repeated flags are dropped: "%--5d" becomes "%-5d".
            if (s.flags.find(format[i]) == std::string::npos) s.flags.push_back(format[i]);
            ++i;
        }
        while (i < format.size() && std::strchr("-+ #0", format[i])) ++i;
        if (i < format.size() && format[i] == '*') {
            int32_t w = takeInt();
            // As in C, a negative width means left-justified: -8 becomes flag '-' with width 8.
            // INT32_MIN has no positive counterpart, so it gets the maximum directly.
            if (w < 0) {
                if (s.flags.find('-') == std::string::npos) s.flags.push_back('-');
                w = w == INT32_MIN ? MAX_FIELD : -w;
            }
            s.width = std::min(w, MAX_FIELD);
            ++i;
        } else {
            int64_t w = -1;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                w = (w < 0 ? 0 : w) * 10 + (format[i] - '0');
                // Capping after every digit keeps a long number from overflowing: "99999" runs 9,
                // 99, 512, 512, 512.
                if (w > MAX_FIELD) w = MAX_FIELD;
                ++i;
            }
            s.width = static_cast<int>(w);
        }
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (i < format.size() && format[i] == '*') {
                int32_t p = takeInt();
                // A negative precision from an argument counts as not given, as in C.
                s.precision = p < 0 ? -1 : std::min(p, MAX_FIELD);
                ++i;
            } else {
                // A dot without digits means precision 0.
                int64_t p = 0;
                while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                    p = std::min<int64_t>(p * 10 + (format[i] - '0'), MAX_FIELD);
                    ++i;
                }
                s.precision = static_cast<int>(p);
            }
        }
        // Length modifiers change nothing: every integer argument is 32 bits.
        while (i < format.size() && std::strchr("hlLqjztIw", format[i])) ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;  // "I64", "I32"
        // An unfinished specification at the end is copied as written, so "100%" stays "100%".
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        char conv = format[i++];
        switch (conv) {
            case '%': out.push_back('%'); break;
            case 'd': case 'i': out += FormatOne(s, 'd', takeInt()); break;
            case 'u': case 'o': case 'x': case 'X':
                // Goes through unsigned, so -1 with "%x" prints ffffffff.
                out += FormatOne(s, conv, static_cast<unsigned>(static_cast<uint32_t>(takeInt())));
                break;
            // Ignores the flags and width of the script and prints eight uppercase hex digits: 255
            // gives 000000FF.
            case 'p': {
                Spec p;
                p.flags = "0";
                p.width = 8;
                out += FormatOne(p, 'X', static_cast<unsigned>(static_cast<uint32_t>(takeInt())));
                break;
            }
            case 'c': case 'C': {
                const FormatArg& a = take();
                // A string gives its first byte, an integer its low 8 bits: 0x141 prints 'A'.
                int ch = a.isString ? (a.text.empty() ? 0 : static_cast<unsigned char>(a.text[0])) : (a.value & 0xFF);
                Spec cs = s;
                cs.precision = -1;
                if (ch == 0) {  // a NUL character ends the C text; here it adds nothing
                    if (cs.width > 0) out += FormatOne(cs, 's', "");
                } else {
                    out += FormatOne(cs, 'c', ch);
                }
                break;
            }
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
                // Arguments are integers, so 3 with "%.1f" prints 3.0.
                out += FormatOne(s, conv, static_cast<double>(takeInt()));
                break;
            case 's': case 'S': {
                const FormatArg& a = takeText();
                // An integer passed to "%s" is printed in decimal instead of being taken for a
                // pointer.
                std::string text = a.isString ? a.text : std::to_string(a.value);
                out += FormatOne(s, 's', text.c_str());
                break;
            }
            // Writes nothing but uses up its argument, so the later ones keep their places.
            case 'n': take(); break;
            // An unknown conversion is copied as written and takes no argument of its own.
            default: out.append(format.substr(start, i - start)); break;
        }
    }
    if (out.size() > maxBytes) out.resize(maxBytes);
    return out;
}

// Cuts only between characters: with two double-byte characters and a limit of 3, 2 bytes remain.
// A lead byte at the very end counts as a single byte.
std::string CutCp932(std::string_view s, size_t maxBytes) {
    size_t i = 0;
    while (i < s.size()) {
        size_t len = IsCp932LeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1;
        if (i + len > maxBytes) break;
        i += len;
    }
    return std::string(s.substr(0, i));
}

std::string ToFullWidthText(std::string_view s, size_t maxBytes) {
    // Full-width forms of 0x20-0x7E, built once through the CP932 converter.
    static const std::array<std::string, 95> kTable = [] {
        std::array<std::string, 95> t;
        for (int c = 0x20; c <= 0x7E; ++c) {
            char16_t u;
            switch (c) {
                case ' ': u = 0x3000; break;
                case '"': u = 0x2033; break;
                case '\'': u = 0x2019; break;
                case '\\': u = 0xFFE5; break;
                case '-': u = 0xFF0D; break;
                case '~': u = 0xFF5E; break;
                // Both ranges run in the same order from '!', so 'A' (0x41) becomes 0xFF01 + 0x20
                // = 0xFF21. The cases above are the exceptions.
                default: u = static_cast<char16_t>(0xFF01 + (c - 0x21)); break;
            }
            std::string cp = Utf16ToCp932(std::u16string(1, u));
            // A character whose conversion does not give two bytes stays half-width.
            t[c - 0x20] = cp.size() == 2 ? cp : std::string(1, static_cast<char>(c));
        }
        return t;
    }();
    // Full-width forms of the half-width katakana 0xA1-0xDF (punctuation, kana, the sound marks).
    static const std::array<std::string, 63> kKana = [] {
        static const char16_t kFull[63] = {
            0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
            0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
            0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
            0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
            0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
            0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
        };
        std::array<std::string, 63> t;
        for (size_t i = 0; i < t.size(); ++i) {
            std::string cp = Utf16ToCp932(std::u16string(1, kFull[i]));
            // Here the fallback is empty, so such a byte would vanish from the output. Sound marks
            // are converted as characters of their own, not merged with the kana before them.
            t[i] = cp.size() == 2 ? cp : std::string();
        }
        return t;
    }();
    std::string out;
    for (size_t i = 0; i < s.size();) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        std::string piece;
        // Pairs that are already double-byte pass through unchanged. This test must come first, or
        // their trail bytes would be converted as ASCII or kana.
        if (IsCp932LeadByte(b) && i + 1 < s.size()) {
            piece = std::string(s.substr(i, 2));
            i += 2;
        } else {
            // A byte without a full-width form (control bytes, a lone lead byte) is left out.
            if (b >= 0x20 && b <= 0x7E) piece = kTable[b - 0x20];
            else if (b >= 0xA1 && b <= 0xDF) piece = kKana[b - 0xA1];
            ++i;
        }
        // Stops at the first piece that does not fit, so no pair is split: "ABC" with a limit of 5
        // gives two full-width letters, 4 bytes.
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
    }
    return out;
}
