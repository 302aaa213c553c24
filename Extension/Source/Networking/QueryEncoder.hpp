#pragma once

#include <map>
#include <string>
#include <vector>

#include "Platform/Foundation/URL.hpp"
#include "Platform/Foundation/Value.hpp"

namespace zavro {

using HTTPQuery = std::map<std::string, platform::foundation::Value>;

// Turns a request's query into name/value pairs whose values are already
// percent-encoded for a query.
class HTTPQueryEncoder {
  public:
    virtual ~HTTPQueryEncoder() = default;
    virtual std::vector<platform::foundation::URLQueryItem> encode(
        const HTTPQuery& query) const = 0;
};

// The default encoder. A string, number or Boolean gives one pair; a list or
// set gives one pair per element under the same key (no "[]" is added); null,
// a map and every other value give the bare key. Values are escaped with the
// query-value set (ASCII letters and digits, - . _ ~ / ? stay); keys are used
// as they are.
class QueryEncoder final : public HTTPQueryEncoder {
  public:
    std::vector<platform::foundation::URLQueryItem> encode(const HTTPQuery& query) const override;
};

}  // namespace zavro
