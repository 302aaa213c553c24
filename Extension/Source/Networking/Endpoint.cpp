#include "Extension/Source/Networking/Endpoint.hpp"

#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/Foundation/Text.hpp"

namespace zavro {

namespace pf = platform::foundation;

std::string Endpoint::host() const {
    return webHost();
}

HTTPRequest Endpoint::httpRequest() const {
    const std::string encodedPath = path();
    HTTPRequest request(host(), "", method());
    request.setPercentEncodedPath(encodedPath);
    return request;
}

std::shared_ptr<const HTTPBody> Login::body() const {
    return HTTPBody::json(pf::Value::Map{{"username", username_}, {"password", password_}});
}

std::string MyCourses::path() const {
    return "api/v3/" + percentEncodedPathSegment(language_) + "/collections/my/";
}

std::string ImportLesson::path() const {
    return "api/v3/" + percentEncodedPathSegment(language_) + "/lessons/import/";
}

HTTPQuery MyCourses::queryParameters() const {
    HTTPQuery parameters{{"page", 1}, {"page_size", 50}, {"sort", "recentUsed"}};
    const auto search = pf::trimmingWhitespaceAndNewlines(query_.value_or(""));
    if (!search.empty()) {
        parameters["search_criteria"] = "contains";
        parameters["search"] = search;
    }
    return parameters;
}

HTTPRequest LessonTags::httpRequest() const {
    auto request = Endpoint::httpRequest();
    if (!query_.empty()) request.query["q"] = query_;
    return request;
}

}  // namespace zavro
