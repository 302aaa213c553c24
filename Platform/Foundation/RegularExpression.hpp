#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.hpp"

namespace platform::foundation {

// A pattern that the regular expression engine does not accept.
class RegularExpressionError : public Error {
  public:
    explicit RegularExpressionError(std::string pattern) : pattern_(std::move(pattern)) {}

    const std::string& pattern() const { return pattern_; }
    std::string localizedDescription() const override;

  private:
    std::string pattern_;
};

// One match: for the whole match (group 0) and each capture group, the byte
// range [begin, end) in the searched text, or none for a group that took no
// part in the match.
struct RegularExpressionMatch {
    struct Range {
        std::size_t begin;
        std::size_t end;
        bool operator==(const Range&) const = default;
    };

    std::vector<std::optional<Range>> ranges;

    // The text of a group within the text that was searched; none for a group
    // that took no part (or that the pattern does not have).
    std::optional<std::string_view> group(std::string_view text, std::size_t index) const;
};

// A compiled regular expression in ICU's syntax (the engine and syntax the
// platform's regular expressions use), case-sensitive and without options.
// Text is UTF-8 and is searched in place, never copied; ranges are byte
// offsets. An ill-formed byte sequence is read as U+FFFD. One expression may
// be used by any number of threads at once.
class RegularExpression {
  public:
    // Throws RegularExpressionError.
    explicit RegularExpression(std::string_view pattern);
    ~RegularExpression();
    RegularExpression(RegularExpression&&) noexcept;
    RegularExpression& operator=(RegularExpression&&) noexcept;

    // The pattern that matches exactly the given text.
    static std::string escapedPattern(std::string_view text);

    // The first match that begins at or after the byte offset `from`.
    std::optional<RegularExpressionMatch> firstMatch(std::string_view text,
                                                     std::size_t from = 0) const;
    // A match that begins exactly at the byte offset `at`, which must be the
    // start of a character.
    std::optional<RegularExpressionMatch> matchAt(std::string_view text, std::size_t at) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::foundation
