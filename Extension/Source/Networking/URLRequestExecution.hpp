#pragma once

#include <string>
#include <utility>

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Platform/Foundation/URLRequest.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace zavro {

// Sends the request with the session; gives the body and the answer.
// Transfer failures come as `platform::foundation::URLError`.
std::pair<platform::foundation::Data, platform::foundation::HTTPURLResponse> execute(
    const platform::foundation::URLRequest& request, platform::foundation::URLSession& on);

// Whether the answer's status is a success (2xx). An error page is no answer
// to read as a file or a version.
bool isSuccess(const platform::foundation::HTTPURLResponse& response);

// `execute(on:)`, then the body read as JSON; throws JSONError (unreadable)
// when it is none or its top level is neither an object nor an array.
platform::foundation::JSONValue getJSON(const platform::foundation::URLRequest& request,
                                        platform::foundation::URLSession& on);

// An answer's body read as getJSON reads it.
platform::foundation::JSONValue answerJSON(const platform::foundation::Data& body);

}  // namespace zavro
