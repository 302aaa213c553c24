#include "Extension/Source/Networking/URLRequestExecution.hpp"

namespace zavro {

using platform::foundation::Data;
using platform::foundation::HTTPURLResponse;
using platform::foundation::JSONError;
using platform::foundation::JSONValue;
using platform::foundation::URLRequest;
using platform::foundation::URLSession;

std::pair<Data, HTTPURLResponse> execute(const URLRequest& request, URLSession& on) {
    return on.data(request);
}

bool isSuccess(const HTTPURLResponse& response) {
    return response.statusCode() >= 200 && response.statusCode() < 300;
}

JSONValue getJSON(const URLRequest& request, URLSession& on) {
    const auto [body, response] = execute(request, on);
    return answerJSON(body);
}

JSONValue answerJSON(const Data& body) {
    JSONValue value = JSONValue::parse(body);
    // The reader's default options take an object or an array at the top only.
    if (!value.isObject() && !value.isArray()) {
        throw JSONError(JSONError::Kind::unreadable,
                        "the top level is neither an object nor an array");
    }
    return value;
}

}  // namespace zavro
