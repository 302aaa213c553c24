#include "Extension/Source/Networking/HTTPRequest.hpp"

#include <chrono>

#include "Extension/Source/Networking/NetworkError.hpp"
#include "Platform/Foundation/PercentEncoding.hpp"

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

// Whether a text names a path other than its own segment where a server
// reads it as a path: empty, or with a "." or ".." between its slashes
// (backslashes too, which some servers take for slashes).
bool namesAnotherPath(std::string_view text) {
    if (text.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of("/\\", start);
        const std::string_view piece = text.substr(start, end - start);
        if (piece == "." || piece == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// namesAnotherPath for the value as it is and percent-decoded any number of
// times (a server may decode what it is sent). Each decoding shortens the
// text, so the loop ends.
bool isRefusedSegment(std::string_view value) {
    std::string text(value);
    for (;;) {
        if (namesAnotherPath(text)) return true;
        if (text.find('%') == std::string::npos) return false;
        auto decoded = pf::removingPercentEncoding(text);
        if (!decoded || *decoded == text) return false;
        text = std::move(*decoded);
    }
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
    if (isRefusedSegment(value)) throw NetworkError::invalidPathSegment();
    // The path set keeps "/", the one character of it that a segment cannot
    // hold.
    std::string segment;
    for (const char c : pf::escapingBytes(value, pf::PercentEncodingSet::urlPath)) {
        if (c == '/') {
            segment += "%2F";
        } else {
            segment += c;
        }
    }
    return segment;
}

pf::URLRequest makeURLRequest(const HTTPRequest& request) {
    auto components = request.urlComponents;
    if (!request.query.empty()) {
        static const QueryEncoder defaultEncoder;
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
