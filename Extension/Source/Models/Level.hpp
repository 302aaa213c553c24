#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zavro {

// The level of a lesson. The raw value (1 to 6) is what an import sends as its
// "level" and what the form remembers; the index (0 to 5) is the level's
// position in the level menu.
class Level {
  public:
    enum Case : int {
        beginner1 = 1,
        beginner2,
        intermediate1,
        intermediate2,
        advanced1,
        advanced2,
    };

    constexpr Level(Case value) : case_(value) {}

    static constexpr std::array<Case, 6> allCases = {beginner1,     beginner2, intermediate1,
                                                     intermediate2, advanced1, advanced2};

    // 1 to 6 give their level; every other number none.
    static constexpr std::optional<Level> fromRawValue(std::int64_t rawValue) {
        if (rawValue < beginner1 || rawValue > advanced2) return std::nullopt;
        return Level(static_cast<Case>(rawValue));
    }
    // 0 to 5 give their level; every other number none (a menu reports -1
    // when nothing is selected).
    static constexpr std::optional<Level> fromIndex(std::int64_t index) {
        if (index < 0 || index >= static_cast<std::int64_t>(allCases.size())) return std::nullopt;
        return Level(allCases[static_cast<std::size_t>(index)]);
    }

    constexpr Case value() const { return case_; }
    constexpr int rawValue() const { return case_; }
    constexpr int index() const { return case_ - beginner1; }

    // The group's interface text ("levels.beginner", ...) followed by " 1" or
    // " 2", which is never translated: "Beginner 1" to "Advanced 2" in English.
    std::string title() const;

    constexpr bool operator==(const Level&) const = default;

  private:
    Case case_;
};

}  // namespace zavro

template <>
struct std::hash<zavro::Level> {
    std::size_t operator()(const zavro::Level& level) const noexcept {
        return std::hash<int>{}(level.rawValue());
    }
};
