#include "Platform/AppKit/AttributedString.hpp"

#include <stdexcept>

#include "Platform/Foundation/Text.hpp"

namespace platform::appkit {

namespace {

// Units of the scalar at `offset` and the bytes it takes.
std::pair<std::size_t, std::size_t> unitAt(std::string_view text, std::size_t offset) {
    if (const auto decoded = foundation::decodeScalar(text, offset)) {
        return {decoded->scalar > 0xFFFF ? 2 : 1, decoded->length};
    }
    return {1, 1};
}

}  // namespace

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const auto [count, bytes] = unitAt(text, offset);
        units += count;
        offset += bytes;
    }
    return units;
}

std::size_t utf8OffsetOfUTF16(std::string_view text, std::size_t units) {
    std::size_t offset = 0;
    std::size_t seen = 0;
    while (offset < text.size() && seen < units) {
        const auto [count, bytes] = unitAt(text, offset);
        seen += count;
        offset += bytes;
    }
    return offset;
}

AttributedString::AttributedString(std::string text, TextAttributes attributes) {
    runs_.push_back(Run{std::move(text), std::move(attributes)});
    normalize();
}

std::string AttributedString::string() const {
    std::string text;
    for (const auto& run : runs_) text += run.text;
    return text;
}

std::size_t AttributedString::length() const {
    std::size_t units = 0;
    for (const auto& run : runs_) units += utf16Length(run.text);
    return units;
}

void AttributedString::append(const AttributedString& other) {
    runs_.insert(runs_.end(), other.runs_.begin(), other.runs_.end());
    normalize();
}

void AttributedString::addAttributes(const TextAttributes& attributes, Range range) {
    if (range.end() > length() || range.end() < range.location) {
        throw std::out_of_range("attributed string range out of bounds");
    }
    std::vector<Run> result;
    std::size_t position = 0;
    for (const auto& run : runs_) {
        const std::size_t units = utf16Length(run.text);
        const std::size_t start = position;
        const std::size_t end = position + units;
        position = end;
        const std::size_t from = std::max(start, range.location);
        const std::size_t to = std::min(end, range.end());
        if (from >= to) {
            result.push_back(run);
            continue;
        }
        const std::size_t cutFrom = utf8OffsetOfUTF16(run.text, from - start);
        const std::size_t cutTo = utf8OffsetOfUTF16(run.text, to - start);
        result.push_back(Run{run.text.substr(0, cutFrom), run.attributes});
        Run middle{run.text.substr(cutFrom, cutTo - cutFrom), run.attributes};
        if (attributes.foregroundColor) middle.attributes.foregroundColor = attributes.foregroundColor;
        if (attributes.link) middle.attributes.link = attributes.link;
        result.push_back(std::move(middle));
        result.push_back(Run{run.text.substr(cutTo), run.attributes});
    }
    runs_ = std::move(result);
    normalize();
}

std::vector<std::pair<Range, foundation::URL>> AttributedString::links() const {
    std::vector<std::pair<Range, foundation::URL>> links;
    std::size_t position = 0;
    for (const auto& run : runs_) {
        const std::size_t units = utf16Length(run.text);
        if (run.attributes.link) {
            // Neighbouring runs that differ in another attribute are one link.
            if (!links.empty() && links.back().first.end() == position &&
                links.back().second == *run.attributes.link) {
                links.back().first.length += units;
            } else {
                links.emplace_back(Range{position, units}, *run.attributes.link);
            }
        }
        position += units;
    }
    return links;
}

void AttributedString::normalize() {
    std::vector<Run> merged;
    for (auto& run : runs_) {
        if (run.text.empty()) continue;
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().text += run.text;
        } else {
            merged.push_back(std::move(run));
        }
    }
    runs_ = std::move(merged);
}

}  // namespace platform::appkit
