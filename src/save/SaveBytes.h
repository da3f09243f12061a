// Little-endian field writers and a bounded field reader for the save-side files. Every file
// is written and read field by field; a reader never runs past its buffer: a read beyond the
// end gives zeros and clears ok, so a parser checks ok once after a block.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

class ByteWriter {
public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { U8(static_cast<uint8_t>(v)); U8(static_cast<uint8_t>(v >> 8)); }
    void U32(uint32_t v) { U16(static_cast<uint16_t>(v)); U16(static_cast<uint16_t>(v >> 16)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F64(double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        U32(static_cast<uint32_t>(b));
        U32(static_cast<uint32_t>(b >> 32));
    }
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    // A fixed text field of n bytes: the text cut to n - 1 bytes, then zeros.
    void Text(std::string_view text, size_t n) {
        size_t len = text.size() < n ? text.size() : n - 1;
        Bytes(text.data(), len);
        Zeros(n - len);
    }
    size_t Size() const { return bytes_.size(); }
    void Reserve(size_t n) { bytes_.reserve(n); }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() {
        if (!Need(1)) return 0;
        return data_[at_++];
    }
    uint16_t U16() {
        uint16_t lo = U8();
        return static_cast<uint16_t>(lo | static_cast<uint16_t>(U8()) << 8);
    }
    uint32_t U32() {
        uint32_t lo = U16();
        return lo | static_cast<uint32_t>(U16()) << 16;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    double F64() {
        uint64_t lo = U32();
        uint64_t b = lo | static_cast<uint64_t>(U32()) << 32;
        double v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
    // n bytes into out (zeros when the buffer ends first).
    void Bytes(void* out, size_t n) {
        if (n == 0) return;
        if (!Need(n)) {
            std::memset(out, 0, n);
            return;
        }
        std::memcpy(out, data_ + at_, n);
        at_ += n;
    }
    void Skip(size_t n) {
        if (Need(n)) at_ += n;
    }
    // The next n bytes in place, stepped over (null, and not ok, when the buffer ends first).
    const uint8_t* Take(size_t n) {
        if (!Need(n)) return nullptr;
        const uint8_t* p = data_ + at_;
        at_ += n;
        return p;
    }
    // A fixed text field of n bytes that must hold its terminating zero; false (and not ok)
    // when it does not.
    bool Text(size_t n, std::string* out) {
        if (!Need(n)) return false;
        const void* z = std::memchr(data_ + at_, 0, n);
        if (!z) {
            ok_ = false;
            return false;
        }
        out->assign(reinterpret_cast<const char*>(data_ + at_), static_cast<const uint8_t*>(z) - (data_ + at_));
        at_ += n;
        return true;
    }
    size_t Left() const { return size_ - at_; }
    size_t Offset() const { return at_; }
    bool Ok() const { return ok_; }
    void Fail() { ok_ = false; }

private:
    bool Need(size_t n) {
        if (!ok_ || n > size_ - at_) {
            ok_ = false;
            at_ = size_;
            return false;
        }
        return true;
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};
