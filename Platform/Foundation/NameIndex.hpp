#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform::foundation {

// A fixed list of names, found by hash: built once, then only read, so any
// thread may read it. A find hashes the name once, whatever its position in
// the list, and compares it only with names of the same hash, in an open
// table at most a quarter full (no division, no call out of line). The names are
// borrowed and must outlive the index. Serves the by-name lookups on hot
// paths: a catalog class's entries, a loaded strings table's keys.
class NameIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    NameIndex() : NameIndex(std::vector<std::string_view>{}) {}

    // Indexes the names at their positions; of two equal names the first
    // counts.
    explicit NameIndex(std::vector<std::string_view> names);

    std::size_t size() const { return names_.size(); }

    // The position of the name in the list, or npos. Always inline: it is
    // the whole of a by-name lookup on the hot paths that use it.
    [[gnu::always_inline]] std::size_t find(std::string_view name) const {
        const auto hash = hashOf(name);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.position == 0) return npos;
            if (slot.hash == static_cast<std::uint32_t>(hash) && sameName(names_[slot.position - 1], name)) {
                return slot.position - 1;
            }
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t position = 0;  // the name's position + 1; 0 for an empty slot
    };

    static std::uint64_t word(const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }

    static std::uint32_t halfWord(const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }

    // Equal names, compared a word at a time: names are short, and this stays
    // inline where a call of memcmp would not.
    static bool sameName(std::string_view a, std::string_view b) {
        const std::size_t n = a.size();
        if (n != b.size()) return false;
        const char* p = a.data();
        const char* q = b.data();
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 < n; i += 8) {
                if (word(p + i) != word(q + i)) return false;
            }
            return word(p + n - 8) == word(q + n - 8);
        }
        if (n >= 4) return halfWord(p) == halfWord(q) && halfWord(p + n - 4) == halfWord(q + n - 4);
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] != q[i]) return false;
        }
        return true;
    }

    // Every byte counts: the name's 8-byte words (the last one overlapping the
    // one before) and its length, mixed by multiplication.
    static std::uint64_t hashOf(std::string_view name) {
        constexpr std::uint64_t k0 = 0x9E3779B97F4A7C15u;
        constexpr std::uint64_t k1 = 0xBF58476D1CE4E5B9u;
        const char* p = name.data();
        const std::size_t n = name.size();
        std::uint64_t h = n * k0;
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 < n; i += 8) h = std::rotl((h ^ word(p + i)) * k1, 29);
            h ^= word(p + n - 8);
        } else if (n >= 4) {
            h ^= (std::uint64_t{halfWord(p)} << 32) | halfWord(p + n - 4);
        } else if (n > 0) {
            h ^= static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
                 (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
        }
        h *= k1;
        h ^= h >> 32;
        h *= k0;
        return h ^ (h >> 29);
    }

    std::vector<std::string_view> names_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace platform::foundation
