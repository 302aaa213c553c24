#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/AppKit/Color.hpp"
#include "Platform/AppKit/Geometry.hpp"
#include "Platform/Foundation/URL.hpp"

namespace platform::appkit {

// The attributes a stretch of text can carry in the controls: its colour and
// the link it leads to.
struct TextAttributes {
    std::optional<Color> foregroundColor;
    std::optional<foundation::URL> link;

    bool empty() const { return !foregroundColor && !link; }
    bool operator==(const TextAttributes&) const = default;
};

// The number of UTF-16 code units of a UTF-8 text: the unit of the platform's
// text ranges. A byte that is not well-formed UTF-8 counts as one unit.
std::size_t utf16Length(std::string_view text);
// The byte offset at which the first `units` UTF-16 code units end; the text's
// size when it has fewer units.
std::size_t utf8OffsetOfUTF16(std::string_view text, std::size_t units);

// Text with attributes over stretches of it. Ranges count UTF-16 code units;
// a range beyond the end throws std::out_of_range, as the platform's text
// does.
class AttributedString {
  public:
    // A stretch of text with one set of attributes.
    struct Run {
        std::string text;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedString() = default;
    // The whole text with these attributes.
    explicit AttributedString(std::string text, TextAttributes attributes = {});

    // The plain text.
    std::string string() const;
    std::size_t length() const;

    // Appends `other` with its attributes.
    void append(const AttributedString& other);
    // Sets the attributes that `attributes` holds (its present members) over
    // `range`; the other attributes of the range stay.
    void addAttributes(const TextAttributes& attributes, Range range);

    // The text cut where its attributes change, in order; no empty runs.
    const std::vector<Run>& runs() const { return runs_; }
    // Every stretch that carries a link, with its range.
    std::vector<std::pair<Range, foundation::URL>> links() const;

    bool operator==(const AttributedString&) const = default;

  private:
    void normalize();

    std::vector<Run> runs_;
};

}  // namespace platform::appkit
