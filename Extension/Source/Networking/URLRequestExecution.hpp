#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Error.hpp"
#include "Platform/Foundation/URLRequest.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace zavro {

// A body that is no JSON text, or whose top level is neither an object nor
// an array.
class JSONParseError : public platform::foundation::Error {
  public:
    std::string localizedDescription() const override {
        return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
    }
};

// Sends the request with the session; gives the body and the answer.
// Transfer failures come as `platform::foundation::URLError`.
std::pair<platform::foundation::Data, platform::foundation::HTTPURLResponse> execute(
    const platform::foundation::URLRequest& request, platform::foundation::URLSession& on);

// `execute(on:)`, then the body read as JSON; throws JSONParseError when it
// is none.
nlohmann::json getJSON(const platform::foundation::URLRequest& request,
                       platform::foundation::URLSession& on);

}  // namespace zavro
