#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/Foundation/Log.hpp"

namespace {

struct RestoreHosts {
    ~RestoreHosts() { zavro::resetServiceHosts(); }
};

TEST(WebPageURL, IsHTTPSOnTheConfiguredWebHost) {
    RestoreHosts restore;
    platform::foundation::LogCapture log;
    EXPECT_EQ(zavro::webPageURL("/library/")->absoluteString(), "https://www.zavro.com/library/");
    zavro::setWebHost("web.test");
    EXPECT_EQ(zavro::webPageURL("/library/")->absoluteString(), "https://web.test/library/");
    EXPECT_TRUE(log.lines().empty());
}

TEST(WebPageURL, AHostThatFormsNoURLOpensNothingAndLogsOneLine) {
    RestoreHosts restore;
    // Hosts that cannot stand in a URL, or that would smuggle in a path,
    // a query, a user or a fragment of their own.
    const std::vector<std::string> hosts = {"",         "not a host/", "evil.test/x?",
                                            "a@b.test", "web.test#x",  "web.test\nx"};
    for (const auto& host : hosts) {
        zavro::setWebHost(host);
        platform::foundation::LogCapture log;
        EXPECT_EQ(zavro::webPageURL("/library/"), std::nullopt) << host;
        ASSERT_EQ(log.lines().size(), 1u) << host;
        EXPECT_NE(log.lines()[0].find("does not form a valid URL; not opening /library/"),
                  std::string::npos)
            << log.lines()[0];
    }
}

}  // namespace
