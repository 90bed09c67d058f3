#pragma once

#include "quillmar/AsciiCase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::bos {

// A hash map from names to values that ignores ASCII case (or, for macro
// names, which keep it, compares them exactly), looked up by views of the
// source without copying them. Open addressing with the hashes kept: most
// lookups compare one hash and one name. (The standard unordered map walks
// every entry of a small map and compares each name.)
template <typename Value, bool IgnoreCase = true>
class CaseMap {
public:
    Value* find(std::string_view key) {
        Slot* s = slotOf(key);
        return s ? &s->value : nullptr;
    }
    const Value* find(std::string_view key) const { return const_cast<CaseMap*>(this)->find(key); }

    // Adds the name unless it is there; false when it was.
    bool emplace(std::string_view key, Value value) {
        if (find(key)) return false;
        insert(key, std::move(value));
        return true;
    }
    void assign(std::string_view key, Value value) {
        if (Value* v = find(key))
            *v = std::move(value);
        else
            insert(key, std::move(value));
    }
    void erase(std::string_view key) {
        if (Slot* s = slotOf(key)) {
            s->state = Deleted;
            --size_;
        }
    }
    void clear() {
        if (slots_.size() > 64)
            slots_ = std::vector<Slot>(16); // one large script does not slow the rest
        else
            for (Slot& s : slots_) s.state = Empty;
        used_ = size_ = 0;
    }
    std::size_t size() const { return size_; }

private:
    enum State : std::uint8_t { Empty, Full, Deleted };
    struct Slot {
        std::string key;
        Value value{};
        std::size_t hash = 0;
        State state = Empty;
    };

    static std::size_t hashOf(std::string_view s) {
        std::size_t h = 14695981039346656037ull;
        for (const char c : s) h = (h ^ static_cast<unsigned char>(IgnoreCase ? asciiLower(c) : c)) * 1099511628211ull;
        return h ^ (h >> 29);
    }
    std::size_t mask() const { return slots_.size() - 1; }

    Slot* slotOf(std::string_view key) {
        if (slots_.empty()) return nullptr;
        const std::size_t h = hashOf(key);
        for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (s.state == Empty) return nullptr;
            if (s.state == Full && s.hash == h && (IgnoreCase ? equalsIgnoringAsciiCase(s.key, key) : s.key == key))
                return &s;
        }
    }

    void insert(std::string_view key, Value value) {
        if (2 * (used_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : (size_ + 1) * 4);
        const std::size_t h = hashOf(key);
        std::size_t i = h & mask();
        while (slots_[i].state == Full) i = (i + 1) & mask();
        if (slots_[i].state == Empty) ++used_;
        slots_[i].key.assign(key);
        slots_[i].value = std::move(value);
        slots_[i].hash = h;
        slots_[i].state = Full;
        ++size_;
    }

    void rehash(std::size_t atLeast) {
        std::size_t n = 16;
        while (n < atLeast) n *= 2;
        std::vector<Slot> old(n);
        old.swap(slots_);
        used_ = size_ = 0;
        for (Slot& s : old)
            if (s.state == Full) {
                std::size_t i = s.hash & mask();
                while (slots_[i].state == Full) i = (i + 1) & mask();
                slots_[i] = std::move(s);
                ++used_;
                ++size_;
            }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0, size_ = 0;
};

} // namespace quillmar::bos
