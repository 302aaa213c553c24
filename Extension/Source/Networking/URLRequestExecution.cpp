#include "Extension/Source/Networking/URLRequestExecution.hpp"

namespace zavro {

using platform::foundation::Data;
using platform::foundation::HTTPURLResponse;
using platform::foundation::URLRequest;
using platform::foundation::URLSession;

std::pair<Data, HTTPURLResponse> execute(const URLRequest& request, URLSession& on) {
    return on.data(request);
}

nlohmann::json getJSON(const URLRequest& request, URLSession& on) {
    const auto [body, response] = execute(request, on);
    nlohmann::json value =
        nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    // The reader's default options take an object or an array at the top only.
    if (!value.is_object() && !value.is_array()) throw JSONParseError();
    return value;
}

}  // namespace zavro
