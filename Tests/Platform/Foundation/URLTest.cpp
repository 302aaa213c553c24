#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Foundation/URL.hpp"

namespace pf = platform::foundation;

namespace {

TEST(URL, StrictParsing) {
    for (const char* valid :
         {"https://www.zavro.com/api/v2/?page=1#top", "https://", "http://[::1]:8080/x",
          "https://user:pw@host:443", "file:///tmp/a%20b.txt", "abc", "a/b?c", "mailto:a@b.c",
          "https://h/a?b?c", "https://h/%C3%A9"}) {
        EXPECT_TRUE(pf::URL::parse(valid).has_value()) << valid;
    }
    for (const char* invalid :
         {"", "https://a b.com/", "https://a.com/a b", "https://a.com/%zz", "https://a.com/%2",
          "https://a.com/é", "https://a.com/#a#b", "https://a.com/\n", "1https://a.com/",
          "http://h:99999/", "http://h:8x/", "http://[::1/", "http://a{b}/",
          "https://a.com/\"q\""}) {
        EXPECT_FALSE(pf::URL::parse(invalid).has_value()) << invalid;
    }
}

TEST(URL, Parts) {
    const auto url = pf::URL::parse("https://www.zavro.com:8443/a%20b/c.tar.gz?x=1&y#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "www.zavro.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a b/c.tar.gz");
    EXPECT_EQ(url->query(), "x=1&y");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->lastPathComponent(), "c.tar.gz");
    EXPECT_EQ(url->pathExtension(), "gz");
    EXPECT_EQ(url->absoluteString(), "https://www.zavro.com:8443/a%20b/c.tar.gz?x=1&y#frag");
    EXPECT_FALSE(url->isFileURL());
}

TEST(URL, LastPathComponentAndExtension) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"https://h/a/b/", "b", ""}, {"https://h/", "/", ""},
        {"https://h", "", ""},       {"https://h/.bashrc", ".bashrc", ""},
        {"https://h/a.", "a.", ""},  {"https://h/SUBS.M4A", "SUBS.M4A", "M4A"},
    };
    for (const auto& [text, last, extension] : cases) {
        const auto url = pf::URL::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->lastPathComponent(), last) << text;
        EXPECT_EQ(url->pathExtension(), extension) << text;
    }
}

TEST(URL, FileURLOfAPath) {
    const auto url = pf::URL::fileURL("/tmp/My File?#.txt");
    EXPECT_EQ(url.absoluteString(), "file:///tmp/My%20File%3F%23.txt");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/tmp/My File?#.txt");
    EXPECT_EQ(url.lastPathComponent(), "My File?#.txt");

    const auto relative = pf::URL::fileURL("notes.md");
    EXPECT_EQ(relative.path(), (std::filesystem::current_path() / "notes.md").string());
}

TEST(URL, WebURLsAreHTTPOrHTTPSWithAHost) {
    for (const char* web :
         {"https://www.zavro.com/library/", "http://127.0.0.1:8080", "HTTPS://h/"}) {
        const auto url = pf::URL::parse(web);
        ASSERT_TRUE(url) << web;
        EXPECT_TRUE(url->isWebURL()) << web;
    }
    for (const char* other :
         {"file:///tmp/Zavro.log", "javascript:alert(1)", "ftp://h/", "https:///a", "http:h",
          "mailto:a@b.c", "/library/", "x-safari-https://h/"}) {
        const auto url = pf::URL::parse(other);
        ASSERT_TRUE(url) << other;
        EXPECT_FALSE(url->isWebURL()) << other;
    }
}

TEST(URLComponents, HostIsPercentEncodedForAHost) {
    pf::URLComponents components;
    components.setScheme("https");
    components.setHost("a b/c:d");
    EXPECT_EQ(components.percentEncodedHost(), "a%20b%2Fc%3Ad");
    EXPECT_EQ(components.host(), "a b/c:d");
    components.setHost("[::1]");
    EXPECT_EQ(components.string(), "https://[::1]");
}

TEST(URLComponents, PathIsSetEncodedAndReadDecoded) {
    const std::pair<std::string, std::string> cases[] = {
        {"/a?b", "/a%3Fb"}, {"/a#b", "/a%23b"}, {"/100%", "/100%25"},
        {"/a b", "/a%20b"}, {"/é", "/%C3%A9"},  {"/a:b@c", "/a:b@c"},
    };
    for (const auto& [path, encoded] : cases) {
        auto components = *pf::URLComponents::parse("https://h");
        components.setPath(path);
        EXPECT_EQ(components.percentEncodedPath(), encoded);
        EXPECT_EQ(components.path(), path);
        const auto url = components.url();
        ASSERT_TRUE(url) << path;
        EXPECT_EQ(url->absoluteString(), "https://h" + encoded);
        EXPECT_EQ(url->query(), std::nullopt);
    }
}

TEST(URLComponents, ComponentsThatMakeNoURL) {
    const auto withHost = [] { return *pf::URLComponents::parse("https://h"); };

    auto relativePath = withHost();
    relativePath.setPath("api/x");  // a path must begin with "/" after a host
    EXPECT_EQ(relativePath.url(), std::nullopt);

    pf::URLComponents noHost;
    noHost.setPath("//x");  // would read as a host
    EXPECT_EQ(noHost.url(), std::nullopt);

    auto badScheme = withHost();
    badScheme.setScheme("ht tp");
    EXPECT_EQ(badScheme.url(), std::nullopt);

    auto badQuery = withHost();
    badQuery.setPercentEncodedQueryItems(std::vector<pf::URLQueryItem>{{"a key", "v"}});
    EXPECT_EQ(badQuery.url(), std::nullopt);

    auto badPort = withHost();
    badPort.setPort(70000);
    EXPECT_EQ(badPort.url(), std::nullopt);
}

TEST(URLComponents, PercentEncodedQueryItemsAreJoinedAsTheyAre) {
    auto components = *pf::URLComponents::parse("https://h/p");
    components.setPercentEncodedQueryItems(
        std::vector<pf::URLQueryItem>{{"a", "1%202"}, {"flag", std::nullopt}, {"a", "/?"}});
    EXPECT_EQ(components.string(), "https://h/p?a=1%202&flag&a=/?");
    EXPECT_EQ(components.percentEncodedQueryItems(),
              (std::vector<pf::URLQueryItem>{{"a", "1%202"}, {"flag", std::nullopt}, {"a", "/?"}}));
    components.setPercentEncodedQueryItems(std::nullopt);
    EXPECT_EQ(components.string(), "https://h/p");
}

TEST(URLComponents, RoundTripThroughAURL) {
    const auto url = pf::URL::parse("https://u@h:1/a%3Fb?q=1#f");
    ASSERT_TRUE(url);
    const pf::URLComponents components(*url);
    EXPECT_EQ(components.path(), "/a?b");
    EXPECT_EQ(components.url(), url);
}

}  // namespace
