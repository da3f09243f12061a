// Code page 932 to and from UTF-8 and UTF-16 through the C library's iconv ("CP932", the
// Windows code page, where 0x5C is the backslash and 0x7E the tilde).
#include "platform/Platform.h"

#include <iconv.h>

#include <cerrno>

namespace {

// One conversion descriptor per thread and direction (iconv_t is not shareable).
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (Valid()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return cd_; }
    void Reset() {
        if (Valid()) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }

private:
    iconv_t cd_;
};

IconvHandle& Cp932ToUtf8Handle() {
    thread_local IconvHandle h("UTF-8", "CP932");
    return h;
}

IconvHandle& Utf8ToCp932Handle() {
    thread_local IconvHandle h("CP932", "UTF-8");
    return h;
}

constexpr char UTF8_REPLACEMENT[] = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence at s (1 to 4), or 0 when it is not a valid one.
size_t Utf8SequenceLength(const unsigned char* s, size_t n) {
    if (n == 0) return 0;
    unsigned char c = s[0];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || len > n) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
    }
    return len;
}

// Runs the whole input through cd. onError is called at a byte the descriptor refuses
// (or at an incomplete end); it appends its replacement to out and returns how many input
// bytes to skip.
template <typename OnError>
std::string Convert(IconvHandle& h, std::string_view in, OnError onError) {
    std::string out;
    if (!h.Valid()) {
        // No converter: keep ASCII, replace the rest.
        for (size_t i = 0; i < in.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(in[i]);
            if (c < 0x80) out.push_back(static_cast<char>(c));
            else i += onError(in.substr(i), &out) - 1;
        }
        return out;
    }
    h.Reset();
    out.reserve(in.size() * 3 / 2 + 8);
    char buffer[1024];
    size_t pos = 0;
    while (pos < in.size()) {
        char* src = const_cast<char*>(in.data() + pos);
        size_t srcLeft = in.size() - pos;
        char* dst = buffer;
        size_t dstLeft = sizeof(buffer);
        size_t rc = iconv(h.Get(), &src, &srcLeft, &dst, &dstLeft);
        int err = errno;
        out.append(buffer, static_cast<size_t>(dst - buffer));
        pos = static_cast<size_t>(src - in.data());
        if (rc != static_cast<size_t>(-1)) continue;
        if (err == E2BIG) continue;
        h.Reset();
        size_t skip = onError(in.substr(pos), &out);
        pos += skip == 0 ? 1 : skip;
    }
    return out;
}

void AppendUtf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
    return Convert(Cp932ToUtf8Handle(), cp932, [](std::string_view rest, std::string* out) -> size_t {
        out->append(UTF8_REPLACEMENT);
        // An unknown pair is skipped whole, so that its second byte (which may be '\' or a
        // letter) is not read as a character of its own.
        if (rest.size() >= 2 && IsCp932LeadByte(static_cast<uint8_t>(rest[0]))) {
            uint8_t t = static_cast<uint8_t>(rest[1]);
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) return 2;
        }
        return 1;
    });
}

std::string Utf8ToCp932(std::string_view utf8) {
    return Convert(Utf8ToCp932Handle(), utf8, [](std::string_view rest, std::string* out) -> size_t {
        out->push_back('?');
        size_t len = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(rest.data()), rest.size());
        return len == 0 ? 1 : len;
    });
}

std::u16string Cp932ToUtf16(std::string_view cp932) {
    std::string utf8 = Cp932ToUtf8(cp932);
    std::u16string out;
    out.reserve(utf8.size());
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        size_t len = Utf8SequenceLength(s + i, n - i);
        if (len == 0) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? s[i] : len == 2 ? (s[i] & 0x1F) : len == 3 ? (s[i] & 0x0F) : (s[i] & 0x07);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToCp932(std::u16string_view utf16) {
    std::string utf8;
    utf8.reserve(utf16.size() * 3);
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(c, &utf8);
    }
    return Utf8ToCp932(utf8);
}
