#include "Platform/Foundation/RegularExpression.hpp"

#include <unicode/localpointer.h>
#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace platform::foundation {

std::string RegularExpressionError::localizedDescription() const {
    return "The value \u201c" + pattern_ + "\u201d is invalid.";
}

std::optional<std::string_view> RegularExpressionMatch::group(std::string_view text,
                                                              std::size_t index) const {
    if (index >= ranges.size() || !ranges[index]) return std::nullopt;
    const auto [begin, end] = *ranges[index];
    if (begin > end || end > text.size()) return std::nullopt;
    return text.substr(begin, end - begin);
}

struct RegularExpression::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;

    enum class Mode { find, anchored };

    std::optional<RegularExpressionMatch> match(std::string_view text, std::size_t offset,
                                                Mode mode) const {
        if (offset > text.size()) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        // A UTF-8 text read in place: its native indexes are byte offsets.
        icu::LocalUTextPointer input(utext_openUTF8(nullptr, text.empty() ? "" : text.data(),
                                                    static_cast<int64_t>(text.size()), &status));
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
        if (U_FAILURE(status)) return std::nullopt;
        matcher->reset(input.getAlias());

        const auto start = static_cast<int64_t>(offset);
        const bool found =
            mode == Mode::find ? matcher->find(start, status) : matcher->lookingAt(start, status);
        if (U_FAILURE(status) || !found) return std::nullopt;

        RegularExpressionMatch result;
        const int32_t groups = matcher->groupCount();
        result.ranges.reserve(static_cast<std::size_t>(groups) + 1);
        for (int32_t group = 0; group <= groups; ++group) {
            const int64_t begin = matcher->start64(group, status);
            const int64_t end = matcher->end64(group, status);
            if (U_FAILURE(status)) return std::nullopt;
            if (begin < 0 || end < begin) {
                result.ranges.emplace_back(std::nullopt);
            } else {
                result.ranges.emplace_back(RegularExpressionMatch::Range{
                    static_cast<std::size_t>(begin), static_cast<std::size_t>(end)});
            }
        }
        return result;
    }
};

RegularExpression::RegularExpression(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const auto source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), int32_t(pattern.size())));
    impl_->pattern.reset(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status) || !impl_->pattern) throw RegularExpressionError(std::string(pattern));
}

RegularExpression::~RegularExpression() = default;
RegularExpression::RegularExpression(RegularExpression&&) noexcept = default;
RegularExpression& RegularExpression::operator=(RegularExpression&&) noexcept = default;

std::string RegularExpression::escapedPattern(std::string_view text) {
    // A backslash before any ASCII character other than a letter or digit
    // makes it literal; letters, digits and everything beyond ASCII stand for
    // themselves.
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9');
        if (!plain) escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

std::optional<RegularExpressionMatch> RegularExpression::firstMatch(std::string_view text,
                                                                    std::size_t from) const {
    return impl_->match(text, from, Impl::Mode::find);
}

std::optional<RegularExpressionMatch> RegularExpression::matchAt(std::string_view text,
                                                                 std::size_t at) const {
    return impl_->match(text, at, Impl::Mode::anchored);
}

}  // namespace platform::foundation
