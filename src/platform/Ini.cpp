// Profile (ini) files with the desktop's reading and writing rules.
#include "platform/Platform.h"

#include <string>
#include <vector>

namespace {

// Reads and writes ini files as plain lists of lines of CP932 bytes. The bytes are cut into lines
// with each ending kept apart, and ParseLine classifies a line at the moment it is looked at.
// Reads go through an IniFile, which loads the texts once in its constructor and searches them
// from the top on each look-up; the free read functions build a temporary one per call. A write
// edits the line list and joins every text with its ending again, so untouched lines keep their
// exact bytes, and then replaces the file.
struct IniLine {
    std::string text;    // the line without its ending
    std::string ending;  // "\r\n", "\n" or "" (last line)
};

std::vector<IniLine> SplitLines(const std::vector<uint8_t>& bytes) {
    std::vector<IniLine> lines;
    std::string current;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = static_cast<char>(bytes[i]);
        if (c == '\n') {
            IniLine line;
            // Only a '\r' directly before the '\n' belongs to the ending; one anywhere else stays
            // in the text, so that joining text and ending gives back the same bytes.
            if (!current.empty() && current.back() == '\r') {
                current.pop_back();
                line.ending = "\r\n";
            } else {
                line.ending = "\n";
            }
            line.text = std::move(current);
            lines.push_back(std::move(line));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // Bytes after the last '\n' form a line with an empty ending. A file that ends in a line break
    // gets no extra empty line here.
    if (!current.empty()) lines.push_back(IniLine{std::move(current), std::string()});
    return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Case-insensitive comparison of CP932 texts: ASCII letters fold, the second byte of a
// two-byte character is compared exactly.
bool EqualsNoCaseCp932(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    bool trail = false;
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = a[i], cb = b[i];
        if (trail) {
            trail = false;
            if (ca != cb) return false;
            continue;
        }
        // The lead byte is looked for in a only. That is enough, because the comparison below has
        // to find the same byte in b before the next round treats both as second bytes.
        if (IsCp932LeadByte(static_cast<uint8_t>(ca))) trail = true;
        if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 'a' + 'A');
        if (ca != cb) return false;
    }
    return true;
}

enum class LineKind { Other, Section, Comment, Key };

// Both views point into the text given to ParseLine, so they hold only while that text lives
// unchanged.
struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name
    std::string_view value;  // key value (trimmed, quotes kept)
};

ParsedLine ParseLine(std::string_view text) {
    ParsedLine p;
    std::string_view t = TrimView(text);
    if (t.empty()) return p;
    if (t[0] == ';') {
        p.kind = LineKind::Comment;
        return p;
    }
    if (t[0] == '[') {
        // The name ends at the first ']' that is not the second byte of a character.
        size_t end = t.size();
        for (size_t i = 1; i < t.size(); ++i) {
            // The second byte of a CP932 character can have the value of ']', so the character is
            // stepped over whole: this ++i skips the lead byte and the loop's own ++i the second.
            if (IsCp932LeadByte(static_cast<uint8_t>(t[i]))) {
                ++i;
                continue;
            }
            if (t[i] == ']') {
                end = i;
                break;
            }
        }
        p.kind = LineKind::Section;
        // Without a closing ']' end is still t.size(), and the rest of the line is the name:
        // "[abc" gives substr(1, 3), "abc".
        p.name = TrimView(t.substr(1, end - 1));
        return p;
    }
    // A plain search is enough here, since '=' (0x3D) lies below the range of CP932 second bytes,
    // which starts at 0x40. The first '=' splits the line, so "a=b=c" is key "a" with value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return p;
    p.kind = LineKind::Key;
    p.name = TrimView(t.substr(0, eq));
    p.value = TrimView(t.substr(eq + 1));
    return p;
}

// The value of section/key among the file's lines, false when the section or key is missing.
bool FindIniValue(std::string_view section, std::string_view key, const std::vector<std::string>& lines,
                  std::string* value) {
    bool inSection = false;
    for (const std::string& line : lines) {
        ParsedLine p = ParseLine(line);
        if (p.kind == LineKind::Section) {
            // Only the first section of a name counts, as on the desktop.
            if (inSection) return false;
            inSection = EqualsNoCaseCp932(p.name, section);
        } else if (inSection && p.kind == LineKind::Key && EqualsNoCaseCp932(p.name, key)) {
            std::string_view v = p.value;
            // The size test keeps a lone quote from counting as both ends of a pair. One pair is
            // removed and blanks inside it survive the earlier trimming.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
                v = v.substr(1, v.size() - 2);
            }
            value->assign(v);
            return true;
        }
    }
    return false;
}

// The text up to the first line break (a written value never spills into other lines).
std::string_view FirstLine(std::string_view s) {
    size_t n = s.find_first_of("\r\n");
    return n == std::string_view::npos ? s : s.substr(0, n);
}

}  // namespace

IniFile::IniFile(const std::string& hostPath) {
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(hostPath, &bytes)) return;  // a missing file holds no keys
    for (IniLine& line : SplitLines(bytes)) lines_.push_back(std::move(line.text));
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                               size_t bufferSize) const {
    std::string value;
    // A key that is present with an empty value gives the empty string, not the default; GetInt
    // differs and takes its default then. Only the default loses its trailing spaces here.
    if (key.empty() || !FindIniValue(section, key, lines_, &value)) {
        std::string_view d = defaultValue;
        while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
        value.assign(d);
    }
    // Has to come before the next line, where bufferSize - 1 would wrap around for 0. One byte is
    // set aside as for a terminator, so 260 leaves at most 259 bytes.
    if (bufferSize == 0) return std::string();
    if (value.size() > bufferSize - 1) value.resize(bufferSize - 1);
    return value;
}

int32_t IniFile::GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const {
    std::string value;
    if (key.empty() || !FindIniValue(section, key, lines_, &value) || value.empty()) return defaultValue;
    size_t i = 0;
    while (i < value.size() && static_cast<uint8_t>(value[i]) <= ' ') ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    uint32_t base = 10;
    // A prefix counts only after a leading 0 and after the sign: "-0x10" switches to base 16, sums
    // 16 and ends as -16.
    if (i + 1 < value.size() && value[i] == '0') {
        char p = value[i + 1];
        if (p == 'x' || p == 'X') base = 16;
        else if (p == 'o' || p == 'O') base = 8;
        else if (p == 'b' || p == 'B') base = 2;
        if (base != 10) i += 2;
    }
    uint32_t total = 0;  // wraps modulo 2^32 like the desktop's reader
    for (; i < value.size(); ++i) {
        char c = value[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        else break;
        // Hex digits are recognised in every base and end the number where they do not fit, so
        // "12ab" in base 10 gives 12.
        if (digit >= base) break;
        total = total * base + digit;
    }
    if (negative) total = 0u - total;
    return static_cast<int32_t>(total);
}

std::string GetIniString(std::string_view section, std::string_view key, std::string_view defaultValue,
                         const std::string& hostPath, size_t bufferSize) {
    return IniFile(hostPath).GetString(section, key, defaultValue, bufferSize);
}

int32_t GetIniInt(std::string_view section, std::string_view key, int32_t defaultValue, const std::string& hostPath) {
    return IniFile(hostPath).GetInt(section, key, defaultValue);
}

bool WriteIniString(std::string_view section, std::string_view key, std::string_view value, const std::string& hostPath) {
    section = FirstLine(TrimView(section));
    key = FirstLine(TrimView(key));
    value = FirstLine(value);
    if (key.empty()) return false;

    std::vector<uint8_t> bytes;
    bool existed = ReadHostFile(hostPath, &bytes);
    // A file that is there but cannot be read is never replaced by a file of one key.
    if (!existed && (GetHostFileSize(hostPath) >= 0 || HostDirectoryExists(hostPath))) return false;
    std::vector<IniLine> lines = SplitLines(bytes);
    // New lines take the ending of the first line that has one, so the file keeps its style; a new
    // or single-line file gets "\r\n".
    std::string newline = "\r\n";
    for (const IniLine& l : lines) {
        if (!l.ending.empty()) {
            newline = l.ending;
            break;
        }
    }

    std::string keyLine = std::string(key) + "=" + std::string(value);
    bool done = false;
    bool inSection = false;
    // Index of the section's last line that is not blank, starting at its header. With "[A]",
    // "x=1", an empty line and "[B]" it ends as 1, so a new key goes in at index 2 and the empty
    // line still separates the sections.
    size_t lastContent = 0;
    bool sectionSeen = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        ParsedLine p = ParseLine(lines[i].text);
        if (p.kind == LineKind::Section) {
            if (inSection) break;  // end of the section without the key
            if (!sectionSeen && EqualsNoCaseCp932(p.name, section)) {
                inSection = true;
                sectionSeen = true;
                lastContent = i;
            }
        } else if (inSection) {
            if (p.kind == LineKind::Key && EqualsNoCaseCp932(p.name, key)) {
                // The key keeps the spelling it has in the file. p.name points into this same
                // text, so the new string is built in full before it is assigned; the line's
                // ending is left alone.
                lines[i].text = std::string(p.name) + "=" + std::string(value);
                done = true;
            } else if (p.kind != LineKind::Other || !TrimView(lines[i].text).empty()) {
                lastContent = i;
            }
        }
    }
    if (!done && sectionSeen) {
        // A new key goes after the section's last line with content.
        if (lines[lastContent].ending.empty()) lines[lastContent].ending = newline;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), IniLine{keyLine, newline});
        done = true;
    }
    if (!done) {
        if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = newline;
        lines.push_back(IniLine{"[" + std::string(section) + "]", newline});
        lines.push_back(IniLine{keyLine, newline});
    }

    std::string out;
    for (const IniLine& l : lines) {
        out += l.text;
        out += l.ending;
    }
    return WriteHostFileAtomic(hostPath, out.data(), out.size());
}
