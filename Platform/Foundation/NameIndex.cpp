#include "Platform/Foundation/NameIndex.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace platform::foundation {

NameIndex::NameIndex(std::vector<std::string_view> names) : names_(std::move(names)) {
    // At most a quarter of the slots are taken: nearly every name sits in its
    // own slot, and every probe sequence ends at an empty slot soon.
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(4, names_.size() * 4));
    slots_.resize(size);
    mask_ = size - 1;
    for (std::size_t position = 0; position < names_.size(); ++position) {
        if (find(names_[position]) != npos) continue;  // the first of equal names counts
        const auto hash = hashOf(names_[position]);
        std::size_t at = hash & mask_;
        while (slots_[at].position != 0) at = (at + 1) & mask_;
        slots_[at] = Slot{static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(position + 1)};
    }
}

}  // namespace platform::foundation
