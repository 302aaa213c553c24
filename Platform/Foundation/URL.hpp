#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class URL;

// One name=value pair of a URL's query; a pair without value is written as
// the bare name.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const URLQueryItem&) const = default;
};

// The parts of a URL, kept percent-encoded. Setting a part from plain text
// encodes it for that part (so a ? # % or space in a path stays inside the
// path); the percent-encoded setters take their text as it is, and a text that
// does not fit its part makes the components give no URL rather than a wrong
// one.
class URLComponents {
  public:
    URLComponents() = default;

    // Strict parsing, like URL::parse; the empty text gives empty components.
    static std::optional<URLComponents> parse(std::string_view text);
    explicit URLComponents(const URL& url);

    const std::optional<std::string>& scheme() const { return scheme_; }
    void setScheme(std::optional<std::string> scheme) { scheme_ = std::move(scheme); }

    // The host, percent-decoded. A URL with an empty authority ("file:///a")
    // has the empty host.
    std::optional<std::string> host() const;
    // Percent-encodes every character a host name cannot hold ("/" and ":"
    // among them); a bracketed IP literal is kept as it is.
    void setHost(std::optional<std::string_view> host);
    const std::optional<std::string>& percentEncodedHost() const { return host_; }
    void setPercentEncodedHost(std::optional<std::string> host) { host_ = std::move(host); }

    std::optional<int> port() const { return port_; }
    void setPort(std::optional<int> port) { port_ = port; }

    // The path, percent-decoded (as it is stored when it does not decode).
    std::string path() const;
    // Percent-encodes every character a path cannot hold.
    void setPath(std::string_view path);
    const std::string& percentEncodedPath() const { return path_; }
    void setPercentEncodedPath(std::string path) { path_ = std::move(path); }

    const std::optional<std::string>& percentEncodedQuery() const { return query_; }
    void setPercentEncodedQuery(std::optional<std::string> query) { query_ = std::move(query); }
    // The query split into items (none without a query).
    std::optional<std::vector<URLQueryItem>> percentEncodedQueryItems() const;
    // Items whose names and values are already percent-encoded; they are
    // joined as they are. An empty list gives the empty query ("?").
    void setPercentEncodedQueryItems(std::optional<std::vector<URLQueryItem>> items);

    const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }
    void setPercentEncodedFragment(std::optional<std::string> fragment) {
        fragment_ = std::move(fragment);
    }

    // The URL these components make, or none when they make no valid URL: a
    // scheme that is no scheme, a part holding characters it cannot hold, a
    // path that does not begin with "/" while there is a host, a path that
    // begins with "//" without a host, a port out of range.
    std::optional<URL> url() const;
    // The text of that URL.
    std::optional<std::string> string() const;

    bool operator==(const URLComponents&) const = default;

  private:
    bool isValid() const;
    std::string compose() const;

    std::optional<std::string> scheme_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// A URL: an absolute URL or a relative reference, parsed strictly (RFC 3986).
// A text with a space, a character outside ASCII, a malformed %-escape or a
// misplaced delimiter is no URL.
class URL {
  public:
    static std::optional<URL> parse(std::string_view text);
    // The file URL of a local path; a relative path is taken from the current
    // directory.
    static URL fileURL(std::string_view path);

    const std::string& absoluteString() const { return text_; }
    const URLComponents& components() const { return components_; }

    const std::optional<std::string>& scheme() const { return components_.scheme(); }
    std::optional<std::string> host() const { return components_.host(); }
    std::optional<int> port() const { return components_.port(); }
    std::string path() const { return components_.path(); }
    const std::optional<std::string>& query() const { return components_.percentEncodedQuery(); }
    const std::optional<std::string>& fragment() const {
        return components_.percentEncodedFragment();
    }

    // The last component of the path (decoded), without a trailing "/"; "/"
    // for the root path.
    std::string lastPathComponent() const;
    // What follows the last "." of the last path component, or "".
    std::string pathExtension() const;
    bool isFileURL() const;
    // Whether the scheme is http or https, in any letter case.
    bool hasWebScheme() const;
    // Whether the URL is one a browser opens: scheme http or https (in any
    // letter case) and a host.
    bool isWebURL() const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

  private:
    friend class URLComponents;
    URL(std::string text, URLComponents components)
        : text_(std::move(text)), components_(std::move(components)) {}

    std::string text_;
    URLComponents components_;
};

// Whether the scheme is one web pages are reached by: http or https, in any
// letter case.
bool isWebScheme(std::string_view scheme);

}  // namespace platform::foundation
