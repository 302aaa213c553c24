// Strings files: any bytes are read or refused without harm, and a table that
// was read comes back the same when it is written out again, in UTF-8 with
// plain or \U-escaped text and in UTF-16 of either byte order.

#include <string>

#include "Platform/Foundation/StringsFile.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

namespace pf = platform::foundation;

void appendEscapedUnit(std::string& out, char32_t unit) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\U";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(unit >> shift) & 0xF]);
}

// A quoted string of the format; with `escapeAll` every character outside
// ASCII is written as \U escapes (a surrogate pair above U+FFFF).
std::string quoted(std::string_view text, bool escapeAll) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = pf::decodeScalar(text, i);  // the table is valid UTF-8
        const char32_t c = scalar->scalar;
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n' && escapeAll) {
            out += "\\n";
        } else if (c >= 0x80 && escapeAll) {
            if (c > 0xFFFF) {
                appendEscapedUnit(out, 0xD800 + ((c - 0x10000) >> 10));
                appendEscapedUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                appendEscapedUnit(out, c);
            }
        } else {
            out.append(text.substr(i, scalar->length));
        }
        i += scalar->length;
    }
    out.push_back('"');
    return out;
}

std::string written(const pf::StringsTable& table, bool escapeAll) {
    std::string out = escapeAll ? "// written again\n" : "/* written again */\n";
    for (const auto& [key, value] : table) {
        out += quoted(key, escapeAll) + " = " + quoted(value, escapeAll) + ";\n";
    }
    return out;
}

// UTF-16 with a byte-order mark.
pf::Data utf16(std::string_view text, bool bigEndian) {
    pf::Data out;
    const auto unit = [&](char32_t u) {
        const auto high = static_cast<std::uint8_t>(u >> 8);
        const auto low = static_cast<std::uint8_t>(u & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    };
    unit(0xFEFF);
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = pf::decodeScalar(text, i);
        const char32_t c = scalar->scalar;
        if (c > 0xFFFF) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
        i += scalar->length;
    }
    return out;
}

void checkReadsBack(const pf::StringsTable& table, const pf::Data& bytes, std::string_view how) {
    const auto again = pf::parseStringsFile(bytes);
    FUZZ_CHECK(again.has_value(), how);
    FUZZ_CHECK(*again == table, how);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto table = pf::parseStringsFile(pf::Data(data, data + size));
    if (!table) return 0;
    for (const auto& [key, value] : *table) {
        FUZZ_CHECK(pf::isValidUTF8(key) && pf::isValidUTF8(value), zavro::fuzz::printable(key));
    }
    const std::string plain = written(*table, false);
    const std::string escaped = written(*table, true);
    checkReadsBack(*table, pf::Data(plain.begin(), plain.end()), "plain UTF-8");
    checkReadsBack(*table, pf::Data(escaped.begin(), escaped.end()), "escaped ASCII");
    checkReadsBack(*table, utf16(plain, false), "UTF-16 little-endian");
    checkReadsBack(*table, utf16(plain, true), "UTF-16 big-endian");
    return 0;
}
