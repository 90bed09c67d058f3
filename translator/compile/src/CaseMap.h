#pragma once

#include "quillmar/AsciiCase.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::bos {

// A name and its hash, hashed once for all the maps it is looked up in.
struct HashedName {
    std::string_view text;
    std::size_t hash;
};

// A hash map from names to values that ignores ASCII case (or, for macro
// names, which keep it, compares them exactly), looked up by views of the
// source without copying them. Open addressing with the hashes kept: most
// lookups compare one hash and one name. (The standard unordered map walks
// every entry of a small map and compares each name.) A name looked up in
// several maps of the same case rule is hashed once: hashed(), then find()
// with the HashedName in each.
template <typename Value, bool IgnoreCase = true>
class CaseMap {
public:
    [[gnu::always_inline]] static HashedName hashed(std::string_view key) { return {key, hashOf(key)}; }

    [[gnu::always_inline]] Value* find(const HashedName& key) {
        Slot* s = slotOf(key);
        return s ? &s->value : nullptr;
    }
    [[gnu::always_inline]] const Value* find(const HashedName& key) const {
        return const_cast<CaseMap*>(this)->find(key);
    }
    Value* find(std::string_view key) { return find(hashed(key)); }
    const Value* find(std::string_view key) const { return find(hashed(key)); }

    // Adds the name unless it is there; false when it was.
    bool emplace(const HashedName& key, Value value) {
        if (find(key)) return false;
        insert(key, std::move(value));
        return true;
    }
    bool emplace(std::string_view key, Value value) { return emplace(hashed(key), std::move(value)); }
    // Adds a name that the caller has found not to be there.
    void add(const HashedName& key, Value value) { insert(key, std::move(value)); }
    void assign(std::string_view key, Value value) {
        const HashedName k = hashed(key);
        if (Value* v = find(k))
            *v = std::move(value);
        else
            insert(k, std::move(value));
    }
    void erase(std::string_view key) {
        if (Slot* s = slotOf(hashed(key))) {
            s->state = Deleted;
            --size_;
        }
    }
    void clear() {
        if (slots_.size() > 64) {
            slots_ = std::vector<Slot>(16); // one large script does not slow the rest
            mask_ = 15;
            keys_ = std::vector<char>();
        } else {
            for (Slot& s : slots_) s.state = Empty;
            keys_.clear();
        }
        used_ = size_ = 0;
        bits_ = 0;
    }
    std::size_t size() const { return size_; }

private:
    enum State : std::uint8_t { Empty, Full, Deleted };
    // The names themselves stand one after another in keys_: a slot stays
    // small, and a name added goes on the end of one array rather than into
    // a string of its own.
    struct Slot {
        std::size_t hash = 0;
        std::uint32_t keyAt = 0, keySize = 0;
        Value value{};
        State state = Empty;
    };
    std::string_view keyOf(const Slot& s) const { return {keys_.data() + s.keyAt, s.keySize}; }

    // Eight bytes at a time, the last ones overlapping the word before, and
    // ignoring case each byte with its 0x20 bit set: a letter hashes as its
    // lower case, and what else that folds together the comparison parts.
    [[gnu::always_inline]] static std::size_t hashOf(std::string_view s) {
        constexpr std::uint64_t Fold = IgnoreCase ? 0x2020202020202020ull : 0;
        constexpr std::uint64_t Mix = 0x9E3779B97F4A7C15ull;
        const char* p = s.data();
        const std::size_t n = s.size();
        std::uint64_t h = n * Mix;
        const auto load64 = [](const char* at) {
            std::uint64_t w;
            std::memcpy(&w, at, sizeof w);
            return w;
        };
        const auto step = [&](std::uint64_t w) {
            h = (h ^ (w | Fold)) * Mix;
            h ^= h >> 32;
        };
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 < n; i += 8) step(load64(p + i));
            step(load64(p + n - 8));
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, p, sizeof a);
            std::memcpy(&b, p + n - 4, sizeof b);
            step(std::uint64_t{a} << 32 | b);
        } else if (n > 0) {
            const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
            step(byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1));
        }
        h ^= h >> 29;
        return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull ^ (h >> 31));
    }
    // Names with the same hash: most often spelt alike, byte for byte.
    static bool sameName(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        if (a.empty() || sameBytes(a.data(), b.data(), a.size())) return true;
        return IgnoreCase && equalsIgnoringAsciiCase(a, b);
    }
    // Most names are short: compared in one or two words that overlap,
    // without a call.
    static bool sameBytes(const char* a, const char* b, std::size_t n) {
        const auto same = [&]<typename Word>(Word, std::size_t at) {
            Word x, y;
            std::memcpy(&x, a + at, sizeof x);
            std::memcpy(&y, b + at, sizeof y);
            return x == y;
        };
        if (n > 16) return std::memcmp(a, b, n) == 0;
        if (n >= 8) return same(std::uint64_t{}, 0) && same(std::uint64_t{}, n - 8);
        if (n >= 4) return same(std::uint32_t{}, 0) && same(std::uint32_t{}, n - 4);
        if (n >= 2) return same(std::uint16_t{}, 0) && same(std::uint16_t{}, n - 2);
        return *a == *b;
    }
    std::size_t mask() const { return mask_; }

    // One bit of 64 for each name added, by the top of its hash: a name
    // whose bit is clear is not there, which settles most lookups of a name
    // in a small map it is not in (a piece among the locals) without a
    // look at a slot. A large map has every bit set.
    static std::uint64_t bitOf(std::size_t hash) { return std::uint64_t{1} << (hash >> 58); }

    // In each lookup, which most often ends at its first slot.
    [[gnu::always_inline]] Slot* slotOf(const HashedName& key) {
        const std::size_t h = key.hash;
        if (!(bits_ & bitOf(h))) return nullptr; // also where there are no slots
        Slot* const slots = slots_.data();
        const std::size_t mask = mask_;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.state == Empty) return nullptr;
            if (s.state == Full && s.hash == h && sameName(keyOf(s), key.text)) return &s;
        }
    }

    // Names past 4 GiB in all are as far as memory goes.
    [[noreturn, gnu::cold, gnu::noinline]] static void tooMuch() { throw std::bad_alloc(); }

    void insert(const HashedName& key, Value value) {
        // At most half full; doubling when it is, so that a map of many
        // names (a large unit's scripts) holds at most four slots a name.
        if (2 * (used_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : (size_ + 1) * 2);
        const std::size_t h = key.hash;
        std::size_t i = h & mask();
        while (slots_[i].state == Full) i = (i + 1) & mask();
        if (slots_[i].state == Empty) ++used_;
        if (keys_.size() > UINT32_MAX - key.text.size()) [[unlikely]]
            tooMuch();
        slots_[i].keyAt = static_cast<std::uint32_t>(keys_.size());
        slots_[i].keySize = static_cast<std::uint32_t>(key.text.size());
        keys_.insert(keys_.end(), key.text.begin(), key.text.end());
        slots_[i].value = std::move(value);
        slots_[i].hash = h;
        slots_[i].state = Full;
        bits_ |= bitOf(h);
        ++size_;
    }

    void rehash(std::size_t atLeast) {
        std::size_t n = 16;
        while (n < atLeast) n *= 2;
        std::vector<Slot> old(n);
        old.swap(slots_);
        mask_ = n - 1;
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
    std::vector<char> keys_;
    std::size_t mask_ = 0;   // the slots' count less one, where there are any
    std::uint64_t bits_ = 0; // of the names added since the map was last cleared
    std::size_t used_ = 0, size_ = 0;
};

} // namespace quillmar::bos
