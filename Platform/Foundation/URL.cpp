#include "Platform/Foundation/URL.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "Platform/Foundation/PercentEncoding.hpp"
#include "Platform/Foundation/Text.hpp"

namespace platform::foundation {
namespace {

bool isASCIILetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isASCIIDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !isASCIILetter(scheme.front())) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return isASCIILetter(c) || isASCIIDigit(c) || c == '+' || c == '-' || c == '.';
    });
}

// "[" IPv6 address or IPvFuture "]"; checked for its characters only.
bool isIPLiteral(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
    const auto inner = host.substr(1, host.size() - 2);
    return std::all_of(inner.begin(), inner.end(), [](char c) {
        return isAllowed(static_cast<unsigned char>(c), PercentEncodingSet::urlUser) && c != '%';
    });
}

bool isValidHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') return isIPLiteral(host);
    return isPercentEncoded(host, PercentEncodingSet::urlHost);
}

std::optional<int> parsePort(std::string_view text, bool& valid) {
    valid = true;
    if (text.empty()) return std::nullopt;
    int port = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), port);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || port < 0 ||
        port > 65535 || !std::all_of(text.begin(), text.end(), isASCIIDigit)) {
        valid = false;
        return std::nullopt;
    }
    return port;
}

std::string decodedOrAsIs(std::string_view text) {
    auto decoded = removingPercentEncoding(text);
    return decoded ? std::move(*decoded) : std::string(text);
}

}  // namespace

// --- URLComponents

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    URLComponents c;
    std::string_view rest = text;

    const auto colon = rest.find(':');
    const auto delimiter = rest.find_first_of("/?#");
    if (colon != std::string_view::npos &&
        (delimiter == std::string_view::npos || colon < delimiter)) {
        // A relative reference cannot have a ":" in its first segment, so
        // what stands before it must be a scheme.
        const auto scheme = rest.substr(0, colon);
        if (!isValidScheme(scheme)) return std::nullopt;
        c.scheme_ = std::string(scheme);
        rest.remove_prefix(colon + 1);
    }

    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        c.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        c.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        auto authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

        if (const auto at = authority.find('@'); at != std::string_view::npos) {
            const auto userinfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            const auto separator = userinfo.find(':');
            c.user_ = std::string(userinfo.substr(0, separator));
            if (separator != std::string_view::npos)
                c.password_ = std::string(userinfo.substr(separator + 1));
        }

        std::string_view host = authority;
        std::string_view port;
        bool hasPort = false;
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            const auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                port = after.substr(1);
                hasPort = true;
            }
        } else if (const auto portColon = authority.find(':');
                   portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
            hasPort = true;
        }
        c.host_ = std::string(host);
        if (hasPort) {
            bool valid = false;
            c.port_ = parsePort(port, valid);
            if (!valid) return std::nullopt;
        }
    }
    c.path_ = std::string(rest);

    if (!c.isValid()) return std::nullopt;
    return c;
}

URLComponents::URLComponents(const URL& url) : URLComponents(url.components()) {}

std::optional<std::string> URLComponents::host() const {
    if (!host_) return std::nullopt;
    if (host_->starts_with('[')) return *host_;
    return decodedOrAsIs(*host_);
}

void URLComponents::setHost(std::optional<std::string_view> host) {
    if (!host) {
        host_.reset();
    } else if (isIPLiteral(*host)) {
        host_ = std::string(*host);
    } else {
        host_ = escapingBytes(*host, PercentEncodingSet::urlHost);
    }
}

std::string URLComponents::path() const {
    return decodedOrAsIs(path_);
}

void URLComponents::setPath(std::string_view path) {
    path_ = escapingBytes(path, PercentEncodingSet::urlPath);
}

std::optional<std::vector<URLQueryItem>> URLComponents::percentEncodedQueryItems() const {
    if (!query_) return std::nullopt;
    std::vector<URLQueryItem> items;
    std::string_view rest = *query_;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto pair = rest.substr(0, amp);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) {
            items.push_back({std::string(pair), std::nullopt});
        } else {
            items.push_back(
                {std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1))});
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

void URLComponents::setPercentEncodedQueryItems(std::optional<std::vector<URLQueryItem>> items) {
    if (!items) {
        query_.reset();
        return;
    }
    std::string query;
    bool first = true;
    for (const auto& item : *items) {
        if (!first) query.push_back('&');
        first = false;
        query += item.name;
        if (item.value) {
            query.push_back('=');
            query += *item.value;
        }
    }
    query_ = std::move(query);
}

bool URLComponents::isValid() const {
    if (scheme_ && !isValidScheme(*scheme_)) return false;
    if (user_ && (user_->find(':') != std::string::npos ||
                  !isPercentEncoded(*user_, PercentEncodingSet::urlUser))) {
        return false;
    }
    if (password_ && !isPercentEncoded(*password_, PercentEncodingSet::urlUser)) return false;
    if (host_ && !isValidHost(*host_)) return false;
    if (port_ && (*port_ < 0 || *port_ > 65535)) return false;
    if (!isPercentEncoded(path_, PercentEncodingSet::urlPath)) return false;
    if (query_ && !isPercentEncoded(*query_, PercentEncodingSet::urlQuery)) return false;
    if (fragment_ && !isPercentEncoded(*fragment_, PercentEncodingSet::urlQuery)) return false;

    const bool hasAuthority = host_ || user_ || password_ || port_;
    if (hasAuthority) {
        if (!path_.empty() && path_.front() != '/') return false;
    } else {
        if (path_.starts_with("//")) return false;
        if (!scheme_) {
            const auto firstSegment = std::string_view(path_).substr(0, path_.find('/'));
            if (firstSegment.find(':') != std::string_view::npos) return false;
        }
    }
    return true;
}

std::string URLComponents::compose() const {
    // Built by appending: "x" + string trips a false -Wrestrict in GCC 12 at -O3.
    std::string text;
    if (scheme_) text.append(*scheme_).push_back(':');
    if (host_ || user_ || password_ || port_) {
        text.append("//");
        if (user_ || password_) {
            text.append(user_.value_or(""));
            if (password_) text.append(":").append(*password_);
            text.push_back('@');
        }
        text.append(host_.value_or(""));
        if (port_) text.append(":").append(std::to_string(*port_));
    }
    text.append(path_);
    if (query_) text.append("?").append(*query_);
    if (fragment_) text.append("#").append(*fragment_);
    return text;
}

std::optional<URL> URLComponents::url() const {
    if (!isValid()) return std::nullopt;
    return URL::parse(compose());
}

std::optional<std::string> URLComponents::string() const {
    if (!isValid()) return std::nullopt;
    return compose();
}

// --- URL

std::optional<URL> URL::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto components = URLComponents::parse(text);
    if (!components) return std::nullopt;
    return URL(std::string(text), std::move(*components));
}

URL URL::fileURL(std::string_view path) {
    std::filesystem::path absolute(path);
    if (absolute.is_relative()) {
        std::error_code ec;
        const auto base = std::filesystem::current_path(ec);
        absolute = (ec ? std::filesystem::path("/") : base) / absolute;
    }
    URLComponents components;
    components.setScheme("file");
    components.setPercentEncodedHost("");
    components.setPath(absolute.native());
    // An absolute path with escaped characters always makes a file URL.
    return *components.url();
}

std::string URL::lastPathComponent() const {
    std::string path = components_.path();
    if (path.empty()) return {};
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") return path;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string URL::pathExtension() const {
    const std::string last = lastPathComponent();
    const auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

bool URL::isFileURL() const {
    return equalsIgnoringASCIICase(scheme().value_or(""), "file");
}

bool URL::hasWebScheme() const {
    return isWebScheme(scheme().value_or(""));
}

bool URL::isWebURL() const {
    return hasWebScheme() && !host().value_or("").empty();
}

bool isWebScheme(std::string_view scheme) {
    return equalsIgnoringASCIICase(scheme, "http") || equalsIgnoringASCIICase(scheme, "https");
}

}  // namespace platform::foundation
