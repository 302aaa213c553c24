// The main of every test program. Each process gets a private HOME, XDG
// config folder and temporary folder, so user defaults, the log file and the
// other per-user files never leak from one test into another, nor into the
// user's own.
//
// CTest starts the program once per test, so that the root store, the shared
// popover, the log and the other per-process things start fresh for each
// test. Started by hand, the program is plain GoogleTest: name one test with
// --gtest_filter; several tests in one process share those things. CTest
// repeats and shuffles (see the README).
//
// CTest reads a test's result from the exit status alone (cmake/Zavro.cmake):
// ZAVRO_TEST_SKIP_CODE when every test that ran skipped itself and none
// failed, GoogleTest's own status otherwise. A sanitizer that reports at exit
// puts its own status in place, so a test that skips after setting things up
// still fails on what it leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    ::testing::InitGoogleMock(&argc, argv);

    std::string pattern = (fs::temp_directory_path() / "zavro-test-XXXXXX").string();
    const char* dir = ::mkdtemp(pattern.data());
    if (dir == nullptr) {
        return 2;
    }
    const fs::path root{dir};
    fs::create_directories(root / "home" / ".config");
    fs::create_directories(root / "tmp");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);

    const int rc = RUN_ALL_TESTS();

    std::error_code ec;
    fs::remove_all(root, ec);

    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    // A filter that matches nothing ran nothing: that is no pass.
    if (rc == 0 && !GTEST_FLAG_GET(list_tests) && run.test_to_run_count() == 0) {
        std::fprintf(stderr, "No test matched: nothing ran.\n");
        return 1;
    }
    if (rc == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0 &&
        run.failed_test_count() == 0) {
        return ZAVRO_TEST_SKIP_CODE;
    }
    return rc;
}
