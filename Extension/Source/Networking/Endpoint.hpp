#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Extension/Source/Networking/HTTPBody.hpp"
#include "Extension/Source/Networking/HTTPMethod.hpp"
#include "Extension/Source/Networking/HTTPRequest.hpp"
#include "Extension/Source/Networking/QueryEncoder.hpp"

namespace zavro {

// One call of the service's API: where it goes, its parameters, method and
// body. Every call goes to the service's web host.
class Endpoint {
  public:
    virtual ~Endpoint() = default;

    virtual std::string host() const;
    // Percent-encoded. A part made from a value is one segment
    // (percentEncodedPathSegment), so the path throws
    // NetworkError::invalidPathSegment for a value that cannot be one.
    virtual std::string path() const = 0;
    virtual HTTPQuery parameters() const { return {}; }
    virtual HTTPMethod method() const { return HTTPMethod::GET; }
    virtual std::shared_ptr<const HTTPBody> body() const { return HTTPBody::empty(); }

    // HTTPRequest(host, path, method), the path taken as percent-encoded:
    // scheme https, no headers, no query, an empty body. `parameters` and
    // `body` are not applied; a caller that needs them puts them into the
    // request. Throws what `path` throws.
    virtual HTTPRequest httpRequest() const;

  protected:
    Endpoint() = default;
    Endpoint(const Endpoint&) = default;
    Endpoint& operator=(const Endpoint&) = default;
};

// Sign-in with user name and password.
class Login final : public Endpoint {
  public:
    Login(std::string username, std::string password)
        : username_(std::move(username)), password_(std::move(password)) {}

    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }

    std::string path() const override { return "api/v2/api-token-auth/"; }
    HTTPMethod method() const override { return HTTPMethod::POST; }
    HTTPQuery parameters() const override {
        return {{"username", username_}, {"password", password_}};
    }
    // Pretty-printed JSON of "username" and "password".
    std::shared_ptr<const HTTPBody> body() const override;

  private:
    std::string username_;
    std::string password_;
};

class Profile final : public Endpoint {
  public:
    std::string path() const override { return "api/profile/"; }
};

class Languages final : public Endpoint {
  public:
    std::string path() const override { return "api/v2/contexts/"; }
};

// The user's courses in a language, with an optional search.
class MyCourses final : public Endpoint {
  public:
    explicit MyCourses(std::string language, std::optional<std::string> query = std::nullopt)
        : language_(std::move(language)), query_(std::move(query)) {}

    const std::string& language() const { return language_; }
    const std::optional<std::string>& query() const { return query_; }

    // The language as one segment.
    std::string path() const override;

    // page 1, page_size 50, sort recentUsed; with a query that is not blank
    // also search_criteria contains and search = the trimmed query.
    HTTPQuery queryParameters() const;

  private:
    std::string language_;
    std::optional<std::string> query_;
};

// The lesson import call (the import client builds its own request on this
// path).
class ImportLesson final : public Endpoint {
  public:
    explicit ImportLesson(std::string language, HTTPQuery parameters = {})
        : language_(std::move(language)), parameters_(std::move(parameters)) {}

    const std::string& language() const { return language_; }
    void setParameters(HTTPQuery parameters) { parameters_ = std::move(parameters); }

    // The language as one segment.
    std::string path() const override;
    HTTPMethod method() const override { return HTTPMethod::POST; }
    HTTPQuery parameters() const override { return parameters_; }

  private:
    std::string language_;
    HTTPQuery parameters_;
};

// The lesson-tags search.
class LessonTags final : public Endpoint {
  public:
    explicit LessonTags(std::string query) : query_(std::move(query)) {}

    const std::string& query() const { return query_; }
    void setQuery(std::string query) { query_ = std::move(query); }

    std::string path() const override { return "/api/v2/lesson-tags/"; }
    // With a query that is not empty, also the query parameter "q" (as it is,
    // not trimmed).
    HTTPRequest httpRequest() const override;

  private:
    std::string query_;
};

// The published version of the extension.
class CheckVersion final : public Endpoint {
  public:
    std::string path() const override { return "media/extension/safari/version.txt"; }
};

}  // namespace zavro
