#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Every test process runs with a private HOME and temporary folder, so that
// per-user files (user defaults, the log file) never leak between tests.
TEST(TestEnvironment, HomeAndTemporaryFolderArePrivateToTheProcess) {
    const char* home = std::getenv("HOME");
    const char* tmp = std::getenv("TMPDIR");
    ASSERT_NE(home, nullptr);
    ASSERT_NE(tmp, nullptr);
    EXPECT_NE(std::string(home).find("zavro-test-"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(home));
    EXPECT_TRUE(std::filesystem::is_directory(tmp));
    EXPECT_EQ(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")),
              std::filesystem::path(home) / ".config");
}
