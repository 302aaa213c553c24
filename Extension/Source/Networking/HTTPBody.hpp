#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Foundation/Value.hpp"

namespace zavro {

using HTTPHeaders = std::map<std::string, std::string>;

// A request body: whether it is empty, the headers it adds to the request and
// its bytes. Bodies are immutable once handed to a request, so requests share
// them freely and a copy of a request never changes another.
class HTTPBody {
  public:
    virtual ~HTTPBody() = default;

    virtual bool isEmpty() const { return false; }
    virtual HTTPHeaders additionalHeaders() const { return {}; }
    // The bytes, or none for no body at all; may throw.
    virtual std::optional<platform::foundation::Data> encode() const = 0;

    // A JSONBody of the value.
    static std::shared_ptr<const HTTPBody> json(platform::foundation::Value value);
    // A FormBody of the map.
    static std::shared_ptr<const HTTPBody> form(const std::map<std::string, std::string>& values);
    // A DataBody.
    static std::shared_ptr<const HTTPBody> data(platform::foundation::Data data,
                                                HTTPHeaders additionalHeaders = {});
    // An EmptyBody.
    static std::shared_ptr<const HTTPBody> empty();
};

// No body: the request goes out without body and without extra header.
class EmptyBody final : public HTTPBody {
  public:
    bool isEmpty() const override { return true; }
    std::optional<platform::foundation::Data> encode() const override { return std::nullopt; }
};

// Raw bytes with the headers that go with them.
class DataBody final : public HTTPBody {
  public:
    explicit DataBody(platform::foundation::Data data, HTTPHeaders additionalHeaders = {})
        : data_(std::move(data)), additionalHeaders_(std::move(additionalHeaders)) {}

    const platform::foundation::Data& data() const { return data_; }
    void setAdditionalHeaders(HTTPHeaders headers) { additionalHeaders_ = std::move(headers); }

    bool isEmpty() const override { return data_.empty(); }
    HTTPHeaders additionalHeaders() const override { return additionalHeaders_; }
    std::optional<platform::foundation::Data> encode() const override { return data_; }

  private:
    platform::foundation::Data data_;
    HTTPHeaders additionalHeaders_;
};

// A JSON body with the JSON content type. It is never empty, also for an
// empty object.
class JSONBody final : public HTTPBody {
  public:
    using Encoder = std::function<std::optional<platform::foundation::Data>()>;

    // Pretty-printed JSON of the value; a value JSON cannot hold makes encode()
    // throw platform::foundation::JSONError.
    explicit JSONBody(platform::foundation::Value value);
    // The value encoded by the given encoder, whose error encode() passes on.
    template <class T>
    JSONBody(T value, platform::foundation::JSONEncoder encoder)
        : encoder_(
              [value = std::move(value), encoder]() -> std::optional<platform::foundation::Data> {
                  return encoder.encode(value);
              }) {}

    const Encoder& encoder() const { return encoder_; }
    void setAdditionalHeaders(HTTPHeaders headers) { additionalHeaders_ = std::move(headers); }

    HTTPHeaders additionalHeaders() const override { return additionalHeaders_; }
    std::optional<platform::foundation::Data> encode() const override { return encoder_(); }

  private:
    Encoder encoder_;
    HTTPHeaders additionalHeaders_{{"Content-Type", "application/json; charset=utf-8"}};
};

// A URL-encoded form. Names and values keep only Unicode letters, marks and
// digits unescaped (é stays, a space is %20, never "+").
class FormBody final : public HTTPBody {
  public:
    // One item per entry, in the map's order.
    explicit FormBody(const std::map<std::string, std::string>& values);
    explicit FormBody(std::vector<platform::foundation::URLQueryItem> values)
        : values_(std::move(values)) {}

    const std::vector<platform::foundation::URLQueryItem>& values() const { return values_; }

    bool isEmpty() const override { return values_.empty(); }
    HTTPHeaders additionalHeaders() const override {
        return {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
    }
    // name=value pairs joined by "&"; an empty form gives empty bytes.
    std::optional<platform::foundation::Data> encode() const override;

  private:
    std::vector<platform::foundation::URLQueryItem> values_;
};

}  // namespace zavro
