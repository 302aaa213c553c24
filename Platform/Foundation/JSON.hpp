#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Error.hpp"
#include "Platform/Foundation/Value.hpp"

namespace platform::foundation {

// Bytes that are no JSON, or a value that JSON cannot hold.
class JSONError : public Error {
  public:
    enum class Kind { unreadable, unwritable };

    JSONError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind() const { return kind_; }
    // Where the parser stopped, or what the writer could not write; never a
    // piece of the input.
    const std::string& detail() const { return detail_; }

    std::string localizedDescription() const override;

  private:
    Kind kind_;
    std::string detail_;
};

// A read-only view of one value inside a parsed JSON document (or of a value
// that is not there). Indexing never fails: a missing key, an index out of
// range or a value of another kind gives an absent value, and reads of an
// absent value give nothing. Copies are cheap and share the document.
class JSONValue {
  public:
    JSONValue() = default;
    explicit JSONValue(nlohmann::json document);

    // Strict: throws JSONError (unreadable) when the bytes are no JSON.
    static JSONValue parse(const Data& data);
    static JSONValue parse(std::string_view text);
    // Lenient: bytes that are no JSON give an absent value.
    static JSONValue parseLenient(const Data& data);

    JSONValue operator[](std::string_view key) const;
    JSONValue operator[](std::size_t index) const;

    bool exists() const { return node_ != nullptr; }
    bool isNull() const { return node_ && node_->is_null(); }
    bool isString() const { return node_ && node_->is_string(); }
    bool isNumber() const { return node_ && node_->is_number(); }
    bool isBool() const { return node_ && node_->is_boolean(); }
    bool isArray() const { return node_ && node_->is_array(); }
    bool isObject() const { return node_ && node_->is_object(); }

    // The text only when the value is a JSON string.
    std::optional<std::string> string() const;
    // Lenient text: a string as it is, a number or Boolean as its text, ""
    // for anything else.
    std::string stringValue() const;
    // The integer when the value is a JSON number (a fraction is cut off); none
    // for other values and for numbers out of range.
    std::optional<std::int64_t> integer() const;
    // The elements only when the value is a JSON array.
    std::optional<std::vector<JSONValue>> array() const;
    // The elements, or an empty list when the value is no JSON array.
    std::vector<JSONValue> arrayValue() const;

    // The underlying value, or null when absent.
    const nlohmann::json* raw() const { return node_; }

  private:
    JSONValue(std::shared_ptr<const nlohmann::json> document, const nlohmann::json* node)
        : document_(std::move(document)), node_(node) {}

    std::shared_ptr<const nlohmann::json> document_;
    const nlohmann::json* node_ = nullptr;
};

// JSON writing. A value JSON can hold is null, a Boolean, a number (finite), a
// string (well-formed UTF-8), a list or a map of such values; anything else
// (bytes, file parts, sets, opaque values) throws JSONError (unwritable).
nlohmann::json jsonObject(const Value& value);
// Compact, or indented with one member per line when pretty-printed.
Data jsonData(const nlohmann::json& json, bool prettyPrinted);
Data jsonData(const Value& value, bool prettyPrinted);

// Encodes any type that nlohmann-json can convert (through to_json).
struct JSONEncoder {
    bool prettyPrinted = false;

    template <class T>
    Data encode(const T& value) const {
        nlohmann::json json;
        try {
            json = value;
        } catch (const nlohmann::json::exception& e) {
            throw JSONError(JSONError::Kind::unwritable, e.what());
        }
        return jsonData(json, prettyPrinted);
    }
};

}  // namespace platform::foundation
