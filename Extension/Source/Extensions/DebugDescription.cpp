#include "Extension/Source/Extensions/DebugDescription.hpp"

#include <cstdio>

namespace zavro {

using platform::foundation::Value;

std::string debugQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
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
                if (c < 0x20 || c == 0x7F) {
                    // Two upper-case hexadecimal digits: \u{01}, \u{1B}, \u{7F}.
                    char escape[16];
                    std::snprintf(escape, sizeof escape, "\\u{%02X}", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out.push_back(ch);
                }
        }
    }
    out += "\"";
    return out;
}

namespace {

void append(std::string& out, const Value& value);

template <class Elements>
void appendList(std::string& out, const Elements& elements) {
    out += '[';
    bool first = true;
    for (const auto& element : elements) {
        if (!first) out += ", ";
        first = false;
        append(out, element);
    }
    out += ']';
}

void appendMap(std::string& out, const Value::Map& map) {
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
        append(out, element);
    }
    out += ']';
}

void append(std::string& out, const Value& value) {
    if (const auto* text = value.getIf<std::string>()) {
        out += debugQuoted(*text);
    } else if (const auto* list = value.getIf<Value::List>()) {
        appendList(out, *list);
    } else if (const auto* set = value.getIf<Value::Set>()) {
        appendList(out, set->elements());
    } else if (const auto* map = value.getIf<Value::Map>()) {
        appendMap(out, *map);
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
    append(out, value);
    return out;
}

}  // namespace zavro
