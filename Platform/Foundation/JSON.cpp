#include "Platform/Foundation/JSON.hpp"

#include <cmath>
#include <limits>

namespace platform::foundation {

std::string JSONError::localizedDescription() const {
    switch (kind_) {
        case Kind::unreadable:
            return "The data couldn’t be read because it isn’t in the correct format.";
        case Kind::unwritable:
            return "The data couldn’t be written because it isn’t in the correct format.";
    }
    return {};
}

JSONValue::JSONValue(nlohmann::json document)
    : document_(std::make_shared<const nlohmann::json>(std::move(document))),
      node_(document_.get()) {}

namespace {

// The parser's own message quotes the input near the fault, which may be a
// secret (a token in a cut-off answer); only the position is kept.
template <class Input>
JSONValue parseStrict(Input&& input) {
    try {
        return JSONValue(nlohmann::json::parse(std::forward<Input>(input)));
    } catch (const nlohmann::json::parse_error& e) {
        throw JSONError(JSONError::Kind::unreadable, "no JSON at byte " + std::to_string(e.byte));
    } catch (const nlohmann::json::exception&) {
        throw JSONError(JSONError::Kind::unreadable, "no JSON");
    }
}

}  // namespace

JSONValue JSONValue::parse(std::string_view text) {
    return parseStrict(text);
}

JSONValue JSONValue::parse(const Data& data) {
    return parseStrict(data);
}

JSONValue JSONValue::parseLenient(const Data& data) {
    auto json =
        nlohmann::json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return {};
    return JSONValue(std::move(json));
}

JSONValue JSONValue::operator[](std::string_view key) const {
    if (!node_ || !node_->is_object()) return {};
    const auto it = node_->find(key);
    if (it == node_->end()) return {};
    return JSONValue(document_, &*it);
}

JSONValue JSONValue::operator[](std::size_t index) const {
    if (!node_ || !node_->is_array() || index >= node_->size()) return {};
    return JSONValue(document_, &(*node_)[index]);
}

std::optional<std::string> JSONValue::string() const {
    if (!isString()) return std::nullopt;
    return node_->get<std::string>();
}

std::string JSONValue::stringValue() const {
    if (!node_) return {};
    switch (node_->type()) {
        case nlohmann::json::value_t::string:
            return node_->get<std::string>();
        case nlohmann::json::value_t::boolean:
            return node_->get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::number_integer:
            return std::to_string(node_->get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return std::to_string(node_->get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return describeDouble(node_->get<double>());
        default:
            return {};
    }
}

std::optional<std::int64_t> JSONValue::integer() const {
    if (!node_) return std::nullopt;
    switch (node_->type()) {
        case nlohmann::json::value_t::number_integer:
            return node_->get<std::int64_t>();
        case nlohmann::json::value_t::number_unsigned: {
            const auto u = node_->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        case nlohmann::json::value_t::number_float: {
            const double d = std::trunc(node_->get<double>());
            // -2^63 is exact in a double; 2^63 is the first value out of range.
            if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
                return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::vector<JSONValue>> JSONValue::array() const {
    if (!isArray()) return std::nullopt;
    std::vector<JSONValue> elements;
    elements.reserve(node_->size());
    for (const auto& element : *node_) elements.push_back(JSONValue(document_, &element));
    return elements;
}

std::vector<JSONValue> JSONValue::arrayValue() const {
    return array().value_or(std::vector<JSONValue>{});
}

nlohmann::json jsonObject(const Value& value) {
    struct Visitor {
        nlohmann::json operator()(const Value::Null&) const { return nullptr; }
        nlohmann::json operator()(bool b) const { return b; }
        nlohmann::json operator()(std::int64_t i) const { return i; }
        nlohmann::json operator()(double d) const {
            if (!std::isfinite(d))
                throw JSONError(JSONError::Kind::unwritable, "a number that is not finite");
            return d;
        }
        nlohmann::json operator()(const std::string& s) const { return s; }
        nlohmann::json operator()(const Data&) const { return unwritable("bytes"); }
        nlohmann::json operator()(const FilePart&) const { return unwritable("a file part"); }
        nlohmann::json operator()(const Value::Set&) const { return unwritable("a set"); }
        nlohmann::json operator()(const Value::Opaque& o) const {
            return unwritable("a value of type " + o.typeName);
        }
        nlohmann::json operator()(const Value::List& list) const {
            auto json = nlohmann::json::array();
            for (const auto& element : list) json.push_back(jsonObject(element));
            return json;
        }
        nlohmann::json operator()(const Value::Map& map) const {
            auto json = nlohmann::json::object();
            for (const auto& [key, element] : map) json[key] = jsonObject(element);
            return json;
        }
        static nlohmann::json unwritable(const std::string& what) {
            throw JSONError(JSONError::Kind::unwritable, "JSON cannot hold " + what);
        }
    };
    return std::visit(Visitor{}, value.storage());
}

Data jsonData(const nlohmann::json& json, bool prettyPrinted) {
    std::string text;
    try {
        // A string that is not well-formed UTF-8 throws here.
        text = prettyPrinted ? json.dump(2) : json.dump();
    } catch (const nlohmann::json::exception& e) {
        throw JSONError(JSONError::Kind::unwritable, e.what());
    }
    return dataFromString(text);
}

Data jsonData(const Value& value, bool prettyPrinted) {
    return jsonData(jsonObject(value), prettyPrinted);
}

}  // namespace platform::foundation
