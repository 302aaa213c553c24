#include "Demo/Source/Service.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include <nlohmann/json.hpp>

#include "Demo/Source/Html.hpp"
#include "Platform/Foundation/Text.hpp"

namespace zavro::demo {

namespace pf = platform::foundation;
// Members in the order written, as the real answers have them.
using json = nlohmann::ordered_json;
using testing::Reply;

namespace {

std::optional<std::int64_t> integer(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return pf::asciiLowercased(text).find(pf::asciiLowercased(part)) != std::string::npos;
}

// "/api/v3/es/collections/my/" with prefix "/api/v3/" and suffix
// "/collections/my/" gives "es"; none when the path is not of that shape.
std::optional<std::string> languageIn(std::string_view path, std::string_view prefix,
                                      std::string_view suffix) {
    if (path.size() <= prefix.size() + suffix.size() || !path.starts_with(prefix) ||
        !path.ends_with(suffix)) {
        return std::nullopt;
    }
    const auto language = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (language.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(language);
}

Reply detail(std::string_view text, int status) {
    return Reply::json(json{{"detail", text}}.dump(), status);
}

Reply fieldError(std::string_view field, std::string_view text) {
    return Reply::json(json{{field, json::array({text})}}.dump(), 400);
}

Reply notFound() {
    return detail("Not found.", 404);
}

Reply unauthorized(ReceivedRequest::Authorization authorization) {
    Reply reply = detail(authorization == ReceivedRequest::Authorization::absent
                             ? "Authentication credentials were not provided."
                             : "Invalid token.",
                         401);
    return reply.header("WWW-Authenticate", "Token");
}

Reply methodNotAllowed(const std::string& method) {
    return detail("Method \"" + method + "\" not allowed.", 405);
}

// A page of a list answer: "count", "next", "previous" and "results".
json paged(const json& all, const ReceivedRequest& request, const std::string& pageURL) {
    const auto page =
        std::max<std::int64_t>(1, integer(request.queryValue("page").value_or("")).value_or(1));
    const auto size = std::clamp<std::int64_t>(
        integer(request.queryValue("page_size").value_or("")).value_or(25), 1, 100);
    const auto count = static_cast<std::int64_t>(all.size());
    json results = json::array();
    for (auto index = (page - 1) * size; index < std::min(count, page * size); ++index) {
        results.push_back(all[static_cast<std::size_t>(index)]);
    }
    const auto link = [&](std::int64_t number) {
        return pageURL + "?page=" + std::to_string(number) + "&page_size=" + std::to_string(size);
    };
    return {
        {"count", count},
        {"next", page * size < count ? json(link(page + 1)) : json(nullptr)},
        {"previous", page > 1 ? json(link(page - 1)) : json(nullptr)},
        {"results", results},
    };
}

std::vector<std::string> splitTags(std::string_view text) {
    std::vector<std::string> tags;
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::string tag = pf::trimmingWhitespaceAndNewlines(text.substr(0, comma));
        if (!tag.empty()) tags.push_back(std::move(tag));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return tags;
}

}  // namespace

Service::Service(Fixtures fixtures, std::string webHost, std::string token,
                 std::optional<Account> account, std::string publishedVersion)
    : fixtures_(std::move(fixtures)),
      courses_(fixtures_.courses),
      tags_(fixtures_.tags),
      webHost_(std::move(webHost)),
      token_(std::move(token)),
      account_(std::move(account)),
      publishedVersion_(std::move(publishedVersion)) {
    for (const auto& course : courses_) recentCourses_.push_back(course.id);
}

std::string Service::webURL(std::string_view path) const {
    return "https://" + webHost_ + std::string(path);
}

Reply Service::answer(const ReceivedRequest& request) {
    const std::string path = request.path();
    const bool get = request.method == "GET";

    if (path == "/api/v2/api-token-auth/") {
        return request.method == "POST" ? login(request) : methodNotAllowed(request.method);
    }
    if (path == "/media/extension/safari/version.txt") {
        return get ? Reply::text(publishedVersion_ + "\n") : methodNotAllowed(request.method);
    }

    const auto coursesLanguage = languageIn(path, "/api/v3/", "/collections/my/");
    const auto importLanguage = languageIn(path, "/api/v3/", "/lessons/import/");
    if (!path.starts_with("/api/")) return get ? page(path) : methodNotAllowed(request.method);
    if (request.authorization != ReceivedRequest::Authorization::expectedToken) {
        return unauthorized(request.authorization);
    }
    if (path == "/api/v2/contexts/") {
        return get ? languages(request) : methodNotAllowed(request.method);
    }
    if (path == "/api/v2/lesson-tags/") {
        return get ? lessonTags(request) : methodNotAllowed(request.method);
    }
    if (coursesLanguage) {
        return get ? courses(*coursesLanguage, request) : methodNotAllowed(request.method);
    }
    if (importLanguage) {
        return request.method == "POST" ? importLesson(*importLanguage, request)
                                        : methodNotAllowed(request.method);
    }
    return notFound();
}

Reply Service::login(const ReceivedRequest& request) const {
    const json body = json::parse(request.body, nullptr, false);
    const auto text = [&](const char* key) {
        return body.is_object() && body.contains(key) && body[key].is_string()
                   ? std::optional<std::string>(body[key].get<std::string>())
                   : std::nullopt;
    };
    const auto username = text("username");
    const auto password = text("password");
    if (account_ && username == account_->username && password == account_->password) {
        return Reply::json(json{{"token", token_}}.dump());
    }
    return fieldError("non_field_errors", "Unable to log in with provided credentials.");
}

const std::vector<Language>& Service::languagesOf(const ReceivedRequest& request) const {
    return request.otherUser ? fixtures_.otherUserLanguages : fixtures_.languages;
}

bool Service::studies(const ReceivedRequest& request, std::string_view code) const {
    const auto& languages = languagesOf(request);
    return std::any_of(languages.begin(), languages.end(),
                       [&](const Language& language) { return language.code == code; });
}

Reply Service::languages(const ReceivedRequest& request) const {
    json results = json::array();
    std::int64_t pk = 1;
    for (const auto& language : languagesOf(request)) {
        results.push_back({
            {"pk", pk},
            {"url", webURL("/api/v2/contexts/" + std::to_string(pk) + "/")},
            {"language", {{"code", language.code}, {"title", language.title}}},
        });
        ++pk;
    }
    return Reply::json(json{
        {"count", results.size()}, {"next", nullptr}, {"previous", nullptr}, {"results", results}}
                           .dump());
}

Reply Service::courses(const std::string& language, const ReceivedRequest& request) const {
    if (!studies(request, language)) return notFound();
    const std::string search = request.queryValue("search").value_or("");
    const bool searching =
        request.queryValue("search_criteria") == std::string("contains") && !search.empty();

    std::vector<const Course*> order;
    if (request.queryValue("sort") == std::string("recentUsed")) {
        for (const auto id : recentCourses_) order.push_back(course(language, id));
    } else {
        for (const auto& course : courses_) order.push_back(&course);
    }
    json all = json::array();
    for (const Course* course : order) {
        if (course == nullptr || course->language != language) continue;
        if (searching && !containsIgnoringCase(course->title, search)) continue;
        const auto lessonCount =
            std::count_if(lessons_.begin(), lessons_.end(),
                          [&](const Lesson& l) { return l.courseId == course->id; });
        all.push_back({
            {"id", course->id},
            {"pk", course->id},
            {"title", course->title},
            {"url",
             webURL("/api/v3/" + language + "/collections/" + std::to_string(course->id) + "/")},
            {"lessonsCount", lessonCount},
        });
    }
    return Reply::json(paged(all, request, webURL(request.path())).dump());
}

Reply Service::lessonTags(const ReceivedRequest& request) const {
    const std::string query = request.queryValue("q").value_or("");
    json all = json::array();
    for (const auto& tag : tags_) {
        if (containsIgnoringCase(tag.title, query)) {
            all.push_back({{"id", tag.id}, {"title", tag.title}});
        }
    }
    return Reply::json(paged(all, request, webURL(request.path())).dump());
}

Reply Service::importLesson(const std::string& language, const ReceivedRequest& request) {
    if (!studies(request, language)) return notFound();
    const auto contentType = request.header("Content-Type").value_or("");
    if (!pf::asciiLowercased(contentType).starts_with("multipart/form-data")) {
        return detail("Unsupported media type \"" + contentType + "\" in request.", 415);
    }
    const auto text = [&](std::string_view name) -> std::optional<std::string> {
        const FormField* field = request.field(name);
        return field != nullptr ? std::optional(field->content) : std::nullopt;
    };

    // The course: by id, or found or made by its title.
    const Course* target = nullptr;
    if (const auto collection = text("collection")) {
        const auto id = integer(*collection);
        if (!id) return fieldError("collection", "Incorrect type. Expected pk value.");
        target = course(language, *id);
        if (target == nullptr) {
            return fieldError("collection",
                              "Invalid pk \"" + *collection + "\" - object does not exist.");
        }
    }
    if (const auto level = text("level")) {
        const auto value = integer(*level);
        if (!value || *value < 1 || *value > 6) {
            return fieldError("level", "\"" + *level + "\" is not a valid choice.");
        }
    }
    const bool hasContent = request.field("text") != nullptr || request.field("url") != nullptr ||
                            request.field("file") != nullptr || request.field("audio") != nullptr;
    if (!hasContent) {
        return Reply::json(json::array({"Give a text, a URL or a file to import."}).dump(), 400);
    }
    if (const auto body = text("text"); body && pf::trimmingWhitespaceAndNewlines(*body).empty() &&
                                        request.field("file") == nullptr) {
        return fieldError("text", "This field may not be blank.");
    }
    if (target == nullptr) {
        const auto title = text("collection_title");
        if (!title || pf::trimmingWhitespaceAndNewlines(*title).empty()) {
            return fieldError("collection", "This field is required.");
        }
        target = &courseTitled(language, *title);
    }

    Lesson lesson;
    lesson.id = nextLessonId_++;
    lesson.language = language;
    lesson.courseId = target->id;
    lesson.title = pf::trimmingWhitespaceAndNewlines(text("title").value_or(""));
    if (lesson.title.empty()) lesson.title = "Untitled lesson";
    lesson.tags = splitTags(text("tags").value_or(""));
    lesson.lessonURL = webURL("/" + language + "/lesson/" + std::to_string(lesson.id) + "/");
    for (const auto& tag : lesson.tags) addTag(tag);
    std::erase(recentCourses_, target->id);
    recentCourses_.insert(recentCourses_.begin(), target->id);
    lessons_.push_back(lesson);

    const json answer = {
        {"contentId", lesson.id},
        {"lessonURL", lesson.lessonURL},
        {"url", webURL("/api/v3/" + language + "/lessons/" + std::to_string(lesson.id) + "/")},
    };
    return Reply::json(answer.dump(), 201);
}

Reply Service::page(const std::string& path) const {
    if (path == "/") {
        return htmlReply(htmlPage("Zavro",
                                  "<h1>Zavro</h1>\n<p>Learn languages from content you "
                                  "love.</p>"));
    }
    if (path == "/accounts/login/") {
        return htmlReply(
            htmlPage("Sign in - Zavro",
                     "<h1>Sign in</h1>\n<form method=\"post\"><input name=\"username\">"
                     "<input name=\"password\" type=\"password\"><button>Sign in</button></form>"));
    }
    if (path == "/library/") {
        std::string list;
        for (const auto& lesson : lessons_) {
            list += "<li><a href=\"" + htmlEscaped(lesson.lessonURL) + "\">" +
                    htmlEscaped(lesson.title) + "</a></li>\n";
        }
        return htmlReply(htmlPage("Library - Zavro", "<h1>Library</h1>\n<ul>\n" + list + "</ul>"));
    }
    if (path == "/zavro-importer-safari-extension/") {
        return htmlReply(htmlPage("Zavro Importer for Safari",
                                  "<h1>Zavro Importer for Safari</h1>\n<p>Version " +
                                      htmlEscaped(publishedVersion_) + " is available.</p>"));
    }
    for (const auto& lesson : lessons_) {
        if (lesson.lessonURL == webURL(path)) {
            return htmlReply(
                htmlPage(lesson.title + " - Zavro", "<h1>" + htmlEscaped(lesson.title) + "</h1>"));
        }
    }
    return htmlReply(htmlPage("Page not found - Zavro", "<h1>Page not found</h1>"), 404);
}

const Course* Service::course(std::string_view language, std::int64_t id) const {
    for (const auto& course : courses_) {
        if (course.id == id && course.language == language) return &course;
    }
    return nullptr;
}

const Course& Service::courseTitled(const std::string& language, const std::string& title) {
    for (const auto& course : courses_) {
        if (course.language == language && course.title == title) return course;
    }
    courses_.push_back(Course{nextCourseId_++, language, title});
    recentCourses_.push_back(courses_.back().id);
    return courses_.back();
}

void Service::addTag(const std::string& title) {
    for (const auto& tag : tags_) {
        if (pf::equalsIgnoringASCIICase(tag.title, title)) return;
    }
    tags_.push_back(Tag{nextTagId_++, title});
}

Reply answerForum(const ReceivedRequest& request) {
    const std::string path = request.path();
    if (request.method != "GET") return methodNotAllowed(request.method);
    if (path == captionsHelpArticlePath) {
        return htmlReply(htmlPage(
            "How to import YouTube videos without captions - Zavro Forum",
            "<h1>How to import YouTube videos without captions</h1>\n<p>Follow these steps: "
            "download the audio, then import it as an audio lesson.</p>"));
    }
    if (path == "/") return htmlReply(htmlPage("Zavro Forum", "<h1>Zavro Forum</h1>"));
    return htmlReply(htmlPage("Page not found - Zavro Forum", "<h1>Page not found</h1>"), 404);
}

}  // namespace zavro::demo
