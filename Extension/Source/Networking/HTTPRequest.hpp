#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "Extension/Source/Networking/HTTPBody.hpp"
#include "Extension/Source/Networking/HTTPMethod.hpp"
#include "Extension/Source/Networking/QueryEncoder.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Foundation/URLRequest.hpp"

namespace zavro {

// One HTTP request as a plain value. It is turned into the platform's request
// just before it is sent (makeURLRequest). Copies are independent: the encoder
// and the body are immutable and shared.
struct HTTPRequest {
    platform::foundation::URLComponents urlComponents;
    HTTPMethod method = HTTPMethod::GET;
    HTTPHeaders headers;
    HTTPQuery query;
    std::shared_ptr<const HTTPQueryEncoder> queryEncoder = std::make_shared<const QueryEncoder>();
    std::shared_ptr<const HTTPBody> body = HTTPBody::empty();

    // Scheme "https", host and path through their setters.
    HTTPRequest(std::string_view host, std::string_view path, HTTPMethod method = HTTPMethod::GET);
    // Every part; a host of none leaves the host unset.
    HTTPRequest(HTTPMethod method, std::string_view scheme, std::optional<std::string_view> host,
                std::string_view path, HTTPHeaders headers, HTTPQuery query,
                std::shared_ptr<const HTTPQueryEncoder> queryEncoder,
                std::shared_ptr<const HTTPBody> body);

    // The scheme, "https" when the components have none.
    std::string scheme() const;
    void setScheme(std::string scheme);

    // Set without slashes at its ends; percent-encoded for a host.
    std::optional<std::string> host() const;
    void setHost(std::optional<std::string_view> host);

    // Read decoded. Set with a "/" in front unless it has one, percent-encoded
    // for a path: a ? # % or space stays inside the path.
    std::string path() const;
    void setPath(std::string_view path);
    // Set as it is, already percent-encoded, with a "/" in front unless it
    // has one.
    void setPercentEncodedPath(std::string_view path);

    std::optional<platform::foundation::URL> url() const;
    // Replaces the components with those of the URL; none changes nothing.
    void setURL(const std::optional<platform::foundation::URL>& url);

    // makeURLRequest(*this).
    platform::foundation::URLRequest makeURLRequest() const;

    // A copy with the headers merged in (a given value replaces one of the
    // same name).
    HTTPRequest addingHeaders(const HTTPHeaders& headers) const;
    // A copy with "Accept: application/json".
    HTTPRequest acceptingJSON() const;

    // A copy with "Authorization: Token <token>" (replacing a value under
    // exactly that name). The token is a secret: never log or show the
    // request's headers.
    HTTPRequest authorized(std::string_view token) const;
    // authorized(token) with the session's token when the session is signed
    // in, else an unchanged copy. Reads the session on the main thread; see
    // RequestAuthorizer.hpp.
    HTTPRequest authorized() const;

    // Sets one stored part: request.set(&HTTPRequest::method, HTTPMethod::POST).
    template <class T>
    void set(T HTTPRequest::*field, std::type_identity_t<T> value) {
        this->*field = std::move(value);
    }
    template <class T>
    HTTPRequest setting(T HTTPRequest::*field, std::type_identity_t<T> value) const {
        HTTPRequest copy = *this;
        copy.set(field, std::move(value));
        return copy;
    }
};

// A value as one segment of a request's path. Only a value of ASCII letters,
// digits, "-" and "_" is taken, and goes as it is; anything else (empty, a dot,
// a slash, a "%", a ";", white space) throws NetworkError::invalidPathSegment,
// since a server that decodes, strips or normalizes the segment could take it
// for another path.
std::string percentEncodedPathSegment(std::string_view value);

// The platform request of an HTTP request: the query encoded into the URL (no
// "?" for an empty query), a 60-second time-out, the method, the request's
// headers and then the body's, each added (a second value for a name is
// appended after a comma), and the body's bytes. Throws
// NetworkError::invalidURL when the components make no URL, and passes on the
// error of the body's encode().
platform::foundation::URLRequest makeURLRequest(const HTTPRequest& request);

}  // namespace zavro
