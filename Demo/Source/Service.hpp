#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Demo/Source/Fixtures.hpp"
#include "Demo/Source/Recording.hpp"
#include "Tests/Support/LoopbackServer.hpp"

namespace zavro::demo {

// The user name and password that the sign-in call accepts.
struct Account {
    std::string username;
    std::string password;
};

// A lesson that an import made.
struct Lesson {
    std::int64_t id = 0;
    std::string language;
    std::int64_t courseId = 0;
    std::string title;
    std::vector<std::string> tags;
    std::string lessonURL;  // the lesson's page on the web host
};

// The service's API and a few of its pages, answering as the service does
// for one user who holds the token (and for another user, whose requests
// come with ReceivedRequest::otherUser, in the fixtures' otherUserLanguages:
// the courses of their languages, the same tags):
// - POST /api/v2/api-token-auth/: the token for the account's name and
//   password;
// - GET /api/v2/contexts/: the user's languages;
// - GET /api/v3/<language>/collections/my/: the user's courses in the
//   language, most recently used first, searched with search_criteria
//   contains and search, in pages (page, page_size);
// - GET /api/v2/lesson-tags/: the user's tags, searched with q;
// - POST /api/v3/<language>/lessons/import/: a multipart form that makes a
//   lesson in a course (collection, or collection_title for a course found
//   or made by its title); the answer names the new lesson's page;
// - GET /media/extension/safari/version.txt: the published version;
// - the pages /, /library/, /accounts/login/,
//   /zavro-importer-safari-extension/ and each lesson's page.
// Calls of the API other than the sign-in answer 401 without the token.
// Not thread-safe: the stand-in serialises the calls.
class Service {
  public:
    Service(Fixtures fixtures, std::string webHost, std::string token,
            std::optional<Account> account, std::string publishedVersion);

    testing::Reply answer(const ReceivedRequest& request);

    void setPublishedVersion(std::string version) { publishedVersion_ = std::move(version); }
    const std::vector<Lesson>& lessons() const { return lessons_; }
    // The courses and tags as they are now (imports add to them).
    const std::vector<Course>& courses() const { return courses_; }
    const std::vector<Tag>& tags() const { return tags_; }

  private:
    testing::Reply login(const ReceivedRequest& request) const;
    // The languages of the user whose token the request carried.
    const std::vector<Language>& languagesOf(const ReceivedRequest& request) const;
    bool studies(const ReceivedRequest& request, std::string_view code) const;
    testing::Reply languages(const ReceivedRequest& request) const;
    testing::Reply courses(const std::string& language, const ReceivedRequest& request) const;
    testing::Reply lessonTags(const ReceivedRequest& request) const;
    testing::Reply importLesson(const std::string& language, const ReceivedRequest& request);
    testing::Reply page(const std::string& path) const;

    const Course* course(std::string_view language, std::int64_t id) const;
    const Course& courseTitled(const std::string& language, const std::string& title);
    void addTag(const std::string& title);
    std::string webURL(std::string_view path) const;

    Fixtures fixtures_;
    std::vector<Course> courses_;
    std::vector<Tag> tags_;
    std::vector<std::int64_t> recentCourses_;  // most recently used first
    std::vector<Lesson> lessons_;
    std::int64_t nextCourseId_ = 1001;
    std::int64_t nextTagId_ = 101;
    std::int64_t nextLessonId_ = 5001;
    std::string webHost_;
    std::string token_;
    std::optional<Account> account_;
    std::string publishedVersion_;
};

// The forum host: the captions help article and a front page.
testing::Reply answerForum(const ReceivedRequest& request);

inline constexpr std::string_view captionsHelpArticlePath =
    "/t/how-to-import-youtube-videos-without-captions/641794";

}  // namespace zavro::demo
