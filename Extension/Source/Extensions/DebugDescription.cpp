#include "Extension/Source/Extensions/DebugDescription.hpp"

#include <cstdio>

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"

namespace zavro {

using platform::foundation::Value;

namespace {

constexpr std::size_t maximumDescribedCharacters = 1000;

void appendScalar(std::string& out, std::string_view text, std::size_t at, char32_t scalar,
                  std::size_t length) {
    switch (scalar) {
        case '\0':
            out += "\\0";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (platform::foundation::isLineControl(scalar)) {
                out += platform::foundation::unicodeEscape(scalar);
            } else {
                out.append(text, at, length);
            }
    }
}

}  // namespace

std::string debugQuoted(std::string_view text) {
    std::string out = "\"";
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < text.size() && characters < maximumDescribedCharacters) {
        const auto decoded = platform::foundation::decodeScalar(text, i);
        if (decoded) {
            appendScalar(out, text, i, decoded->scalar, decoded->length);
            i += decoded->length;
        } else {
            // A byte that is no UTF-8, shown as the byte it is.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X",
                          static_cast<unsigned>(static_cast<unsigned char>(text[i])));
            out += escape;
            ++i;
        }
        ++characters;
    }
    out += "\"";
    if (i < text.size()) out += "… (" + std::to_string(text.size()) + " bytes)";
    return out;
}

namespace {

// `levels`: how many more levels of containers are described; a container
// below them is written as "[…]", so the recursion stays bounded whatever the
// value's depth.
void append(std::string& out, const Value& value, std::size_t levels);

template <class Elements>
void appendList(std::string& out, const Elements& elements, std::size_t levels) {
    out += '[';
    bool first = true;
    for (const auto& element : elements) {
        if (!first) out += ", ";
        first = false;
        append(out, element, levels - 1);
    }
    out += ']';
}

void appendMap(std::string& out, const Value::Map& map, std::size_t levels) {
    if (map.empty()) {
        out += "[:]";
        return;
    }
    out += '[';
    bool first = true;
    for (const auto& [key, element] : map) {
        if (!first) out += ", ";
        first = false;
        out += debugQuoted(key) + ": ";
        append(out, element, levels - 1);
    }
    out += ']';
}

void append(std::string& out, const Value& value, std::size_t levels) {
    const bool container =
        value.is<Value::List>() || value.is<Value::Set>() || value.is<Value::Map>();
    if (container && levels == 0) {
        out += "[…]";
    } else if (const auto* text = value.getIf<std::string>()) {
        out += debugQuoted(*text);
    } else if (const auto* list = value.getIf<Value::List>()) {
        appendList(out, *list, levels);
    } else if (const auto* set = value.getIf<Value::Set>()) {
        appendList(out, set->elements(), levels);
    } else if (const auto* map = value.getIf<Value::Map>()) {
        appendMap(out, *map, levels);
    } else if (const auto* data = value.getIf<platform::foundation::Data>()) {
        out += std::to_string(data->size()) + " bytes";
    } else if (const auto* file = value.getIf<platform::foundation::FilePart>()) {
        out += "file " + debugQuoted(file->filename);
    } else if (const auto* opaque = value.getIf<Value::Opaque>()) {
        out += "<" + opaque->typeName + ">";
    } else if (value.isNull()) {
        out += "nil";
    } else {
        out += value.description().value_or("?");
    }
}

}  // namespace

std::string debugDescription(const Value& value) {
    std::string out;
    append(out, value, platform::foundation::maximumNestingDepth);
    return out;
}

}  // namespace zavro
