#pragma once

#include <string>

namespace zavro {

// A signed-in session. Authorized requests send the token in the header
// "Authorization" as "Token <token>". The token is a secret: it is never
// logged, shown or described.
struct Session {
    std::string token;

    bool operator==(const Session&) const = default;
};

}  // namespace zavro
