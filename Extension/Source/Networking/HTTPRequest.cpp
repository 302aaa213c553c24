#include "Extension/Source/Networking/HTTPRequest.hpp"

#include <algorithm>
#include <chrono>

#include "Extension/Source/Networking/NetworkError.hpp"

namespace zavro {

namespace pf = platform::foundation;

namespace {

pf::URLComponents httpsComponents() {
    // "https://" always parses.
    return *pf::URLComponents::parse("https://");
}

std::string rootedPath(std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    std::string rooted = "/";
    rooted.append(path);
    return rooted;
}

// Whether a value can go into a path as one segment without being read as
// anything else: ASCII letters, digits, "-" and "_" only, as every language
// code of the service is. Anything more (a dot, a slash, a "%", a ";", a
// space, a control character) could name another path on a server that
// decodes, strips or normalizes what it is sent.
bool isPlainSegment(std::string_view value) {
    if (value.empty()) return false;
    return std::all_of(value.begin(), value.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

}  // namespace

HTTPRequest::HTTPRequest(std::string_view host, std::string_view path, HTTPMethod method)
    : urlComponents(httpsComponents()), method(method) {
    setScheme("https");
    setHost(host);
    setPath(path);
}

HTTPRequest::HTTPRequest(HTTPMethod method, std::string_view scheme,
                         std::optional<std::string_view> host, std::string_view path,
                         HTTPHeaders headers, HTTPQuery query,
                         std::shared_ptr<const HTTPQueryEncoder> queryEncoder,
                         std::shared_ptr<const HTTPBody> body)
    : urlComponents(httpsComponents()),
      method(method),
      headers(std::move(headers)),
      query(std::move(query)),
      queryEncoder(queryEncoder ? std::move(queryEncoder) : std::make_shared<const QueryEncoder>()),
      body(body ? std::move(body) : HTTPBody::empty()) {
    setScheme(std::string(scheme));
    if (host) setHost(host);
    setPath(path);
}

std::string HTTPRequest::scheme() const {
    return urlComponents.scheme().value_or("https");
}

void HTTPRequest::setScheme(std::string scheme) {
    urlComponents.setScheme(std::move(scheme));
}

std::optional<std::string> HTTPRequest::host() const {
    return urlComponents.host();
}

void HTTPRequest::setHost(std::optional<std::string_view> host) {
    if (!host) {
        urlComponents.setHost(std::nullopt);
        return;
    }
    std::string_view trimmed = *host;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    urlComponents.setHost(trimmed);
}

std::string HTTPRequest::path() const {
    return urlComponents.path();
}

void HTTPRequest::setPath(std::string_view path) {
    urlComponents.setPath(rootedPath(path));
}

void HTTPRequest::setPercentEncodedPath(std::string_view path) {
    urlComponents.setPercentEncodedPath(rootedPath(path));
}

std::optional<pf::URL> HTTPRequest::url() const {
    return urlComponents.url();
}

void HTTPRequest::setURL(const std::optional<pf::URL>& url) {
    if (url) urlComponents = pf::URLComponents(*url);
}

pf::URLRequest HTTPRequest::makeURLRequest() const {
    return zavro::makeURLRequest(*this);
}

HTTPRequest HTTPRequest::addingHeaders(const HTTPHeaders& added) const {
    HTTPRequest copy = *this;
    for (const auto& [name, value] : added) copy.headers[name] = value;
    return copy;
}

HTTPRequest HTTPRequest::acceptingJSON() const {
    return addingHeaders({{"Accept", "application/json"}});
}

HTTPRequest HTTPRequest::authorized(std::string_view token) const {
    HTTPRequest copy = *this;
    copy.headers["Authorization"] = "Token " + std::string(token);
    return copy;
}

std::string percentEncodedPathSegment(std::string_view value) {
    if (!isPlainSegment(value)) throw NetworkError::invalidPathSegment();
    // Nothing of it needs escaping.
    return std::string(value);
}

pf::URLRequest makeURLRequest(const HTTPRequest& request) {
    auto components = request.urlComponents;
    if (!request.query.empty()) {
        // Never destroyed: a task may still send a request while the process ends.
        static const auto& defaultEncoder = *new QueryEncoder();
        const HTTPQueryEncoder& encoder =
            request.queryEncoder ? *request.queryEncoder : defaultEncoder;
        components.setPercentEncodedQueryItems(encoder.encode(request.query));
    }
    const auto url = components.url();
    if (!url) throw NetworkError::invalidURL();

    pf::URLRequest urlRequest(url->absoluteString(), std::chrono::seconds(60));
    urlRequest.setHTTPMethod(std::string(rawValue(request.method)));
    const auto& body = request.body ? *request.body : *HTTPBody::empty();
    for (const auto& [name, value] : request.headers) urlRequest.addValue(value, name);
    for (const auto& [name, value] : body.additionalHeaders()) urlRequest.addValue(value, name);
    urlRequest.setHTTPBody(body.encode());
    return urlRequest;
}

}  // namespace zavro
