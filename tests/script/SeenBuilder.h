// Seen files written byte by byte from the documented layout, independent of the scenario
// compiler: a five-field header, the label table (names XOR the text mask, NUL included, then
// the u32 offset from the code start), the key string and the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kMask = 0xA7;  // the Seen text mask

class SeenBuilder {
public:
    // Labels must all be declared before code refers to them.
    int AddLabel(const std::string& name) {
        labels_.push_back({name, 0});
        return static_cast<int>(labels_.size()) - 1;
    }
    void PlaceLabel(int label) { labels_[label].offset = Here(); }
    // The untagged reference to a label: its offset field's position from file offset 20.
    uint32_t LabelRef(int label) const {
        uint32_t pos = 0;
        for (int i = 0; i < label; ++i) pos += static_cast<uint32_t>(labels_[i].name.size()) + 1 + 4;
        return pos + static_cast<uint32_t>(labels_[label].name.size()) + 1;
    }

    uint32_t Here() const { return static_cast<uint32_t>(code_.size()); }
    SeenBuilder& U8(uint8_t v) { code_.push_back(v); return *this; }
    SeenBuilder& U16(uint16_t v) { U8(v & 0xFF); return U8(v >> 8); }
    SeenBuilder& U32(uint32_t v) { U16(v & 0xFFFF); return U16(v >> 16); }
    SeenBuilder& Op(uint16_t code) { return U16(code); }
    SeenBuilder& Int(int32_t v) { U8(0); return U32(static_cast<uint32_t>(v)); }
    SeenBuilder& Var(uint8_t tag, uint32_t index) { U8(tag); return U32(index); }
    SeenBuilder& Scrambled(const std::string& s) {
        for (char c : s) U8(static_cast<uint8_t>(c) ^ kMask);
        return U8(kMask);
    }
    SeenBuilder& Str(const std::string& s) { U8(8); return Scrambled(s); }
    SeenBuilder& Raw(const std::vector<uint8_t>& b) { code_.insert(code_.end(), b.begin(), b.end()); return *this; }
    void PatchU32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) code_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void SetCounts(uint32_t messages, uint32_t choices) { messages_ = messages; choices_ = choices; }

    // The key bytes: stored[i] = key[i] + (size & 0xFF); stored[N-1] += L % 7; stored[0] += L.
    std::vector<uint8_t> Build(const std::string& key, size_t gameCodeLength) const {
        std::vector<uint8_t> table;
        for (const auto& l : labels_) {
            for (char c : l.name) table.push_back(static_cast<uint8_t>(c) ^ kMask);
            table.push_back(kMask);
            for (int i = 0; i < 4; ++i) table.push_back(static_cast<uint8_t>(l.offset >> (8 * i)));
        }
        uint32_t keyOffset = 20 + static_cast<uint32_t>(table.size());
        uint32_t codeStart = keyOffset + static_cast<uint32_t>(key.size()) + 1;
        uint32_t size = codeStart + static_cast<uint32_t>(code_.size());
        std::vector<uint8_t> out;
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); };
        put32(codeStart);
        put32(messages_);
        put32(choices_);
        put32(static_cast<uint32_t>(labels_.size()));
        put32(keyOffset);
        out.insert(out.end(), table.begin(), table.end());
        std::vector<uint8_t> k(key.begin(), key.end());
        for (auto& b : k) b = static_cast<uint8_t>(b + (size & 0xFF));
        if (!k.empty()) {
            k.back() = static_cast<uint8_t>(k.back() + gameCodeLength % 7);
            k.front() = static_cast<uint8_t>(k.front() + gameCodeLength);
        }
        out.insert(out.end(), k.begin(), k.end());
        out.push_back(0);
        out.insert(out.end(), code_.begin(), code_.end());
        return out;
    }

private:
    struct Label {
        std::string name;
        uint32_t offset;
    };
    std::vector<Label> labels_;
    std::vector<uint8_t> code_;
    uint32_t messages_ = 0, choices_ = 0;
};
