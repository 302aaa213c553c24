// The JSON readers: the strict reader either reads the bytes or throws
// JSONError with a position (never a piece of the input), the lenient one
// reads exactly what the strict one reads, every accessor answers for every
// value, and what was read is written and read again unchanged.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Foundation/JSON.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

namespace pf = platform::foundation;
using pf::JSONValue;

void walk(const JSONValue& value, int depth) {
    if (depth > 64) return;
    const auto* raw = value.raw();
    FUZZ_CHECK(raw != nullptr);

    const auto text = value.string();
    FUZZ_CHECK(text.has_value() == raw->is_string());
    const std::string lenient = value.stringValue();
    if (text) FUZZ_CHECK(lenient == *text);

    const auto integer = value.integer();
    if (raw->is_number_float()) {
        const double d = raw->get<double>();
        if (integer) FUZZ_CHECK(static_cast<double>(*integer) == std::trunc(d), lenient);
        // The description is the shortest text that reads back as the number.
        FUZZ_CHECK(std::strtod(lenient.c_str(), nullptr) == d, lenient);
    } else if (raw->is_number_integer()) {
        // Only an unsigned number above the largest signed one has no integer.
        FUZZ_CHECK(integer.has_value() ==
                   (!raw->is_number_unsigned() || raw->get<std::uint64_t>() <= INT64_MAX));
        if (integer) FUZZ_CHECK(std::to_string(*integer) == lenient, lenient);
    } else {
        FUZZ_CHECK(!integer.has_value());
    }

    const auto elements = value.array();
    FUZZ_CHECK(elements.has_value() == raw->is_array());
    FUZZ_CHECK(value.arrayValue().size() == (elements ? elements->size() : 0));
    if (elements) {
        for (std::size_t i = 0; i < elements->size(); ++i) {
            FUZZ_CHECK(value[i].raw() == (*elements)[i].raw());
            walk((*elements)[i], depth + 1);
        }
        FUZZ_CHECK(!value[elements->size()].exists());
    }
    FUZZ_CHECK(!value[""].exists() || raw->is_object());
    if (raw->is_object()) {
        for (const auto& [key, element] : raw->items()) {
            const auto member = value[key];
            FUZZ_CHECK(member.exists() && *member.raw() == element, key);
            walk(member, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pf::Data bytes(data, data + size);
    const std::string_view input = zavro::fuzz::text(data, size);

    std::optional<JSONValue> strict;
    try {
        strict = JSONValue::parse(bytes);
    } catch (const pf::JSONError& error) {
        FUZZ_CHECK(error.kind() == pf::JSONError::Kind::unreadable);
        FUZZ_CHECK(error.detail().starts_with("no JSON"), error.detail());
        FUZZ_CHECK(!error.localizedDescription().empty());
    }
    bool strictText = true;
    try {
        const auto fromText = JSONValue::parse(input);
        FUZZ_CHECK(strict && *fromText.raw() == *strict->raw());
    } catch (const pf::JSONError&) {
        strictText = false;
    }
    FUZZ_CHECK(strictText == strict.has_value());

    const JSONValue lenient = JSONValue::parseLenient(bytes);
    FUZZ_CHECK(lenient.exists() == strict.has_value(), zavro::fuzz::printable(input));
    if (!strict) return 0;
    FUZZ_CHECK(*lenient.raw() == *strict->raw());

    walk(*strict, 0);

    for (const bool pretty : {false, true}) {
        const pf::Data written = pf::jsonData(*strict->raw(), pretty);
        const JSONValue again = JSONValue::parse(written);
        FUZZ_CHECK(*again.raw() == *strict->raw(), pf::stringFromData(written));
    }
    return 0;
}
