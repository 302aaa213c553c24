#include <gtest/gtest.h>

#include <string>

#include "Extension/Source/Models/LatestVersion.hpp"
#include "Extension/Source/Models/LessonImportError.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Support/ModelPrinters.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

using platform::foundation::ScopedMainBundle;
using zavro::appVersion;
using zavro::isUpdateAvailable;
using zavro::LatestVersion;
using zavro::Loadable;
using zavro::test::TemporaryBundle;

namespace {

using Version = Loadable<LatestVersion>;

TEST(AppVersion, IsTheBundlesShortVersionStringOrZeros) {
    EXPECT_EQ(appVersion(), ZAVRO_VERSION);  // the build's own bundle

    struct Case {
        const char* info;  // nullptr: no info dictionary at all
        const char* expected;
    };
    const Case cases[] = {
        {R"({"CFBundleShortVersionString": "1.2.9"})", "1.2.9"},
        {R"({"CFBundleName": "Zavro"})", "0.0.0"},
        {R"({"CFBundleShortVersionString": 129})", "0.0.0"},
        {R"({"CFBundleShortVersionString": "1.2.9")", "0.0.0"},  // unreadable
        {nullptr, "0.0.0"},
    };
    for (const auto& c : cases) {
        TemporaryBundle bundle;
        if (c.info) bundle.writeInfo(c.info);
        const ScopedMainBundle scope(bundle.path());
        EXPECT_EQ(appVersion(), c.expected) << (c.info ? c.info : "no info");
    }
}

TEST(IsUpdateAvailable, OnlyForALoadedVersionAfterTheRunningOne) {
    struct Case {
        const char* running;  // nullptr: the bundle has no version
        Version latest;
        bool expected;
    };
    const auto failure = zavro::makeSharedError(zavro::LessonImportError::custom("offline"));
    const Case cases[] = {
        {"1.2.9", Version::loaded{{"1.2.10"}}, true},
        {"1.2.9", Version::loaded{{"1.2.9"}}, false},
        {"1.2.9", Version::loaded{{"1.2.8"}}, false},
        {"1.2.0", Version::loaded{{"1.10.0"}}, true},
        {"1.10.0", Version::loaded{{"1.9.9"}}, false},
        {"1.2.9", Version::loaded{{""}}, false},
        // A single number or a suffix compares the same way: digit runs as
        // numbers, anything else character by character, a prefix first.
        {"1.2.9", Version::loaded{{"2"}}, true},
        {"2.0", Version::loaded{{"2"}}, false},
        {"1.2.9", Version::loaded{{"2.0"}}, true},
        {"1.0.2", Version::loaded{{"1.0.1-beta"}}, false},
        {nullptr, Version::loaded{{"0.0.1"}}, true},
        {nullptr, Version::loaded{{"0.0.0"}}, false},
        // Not loaded counts as 0.0.0, which no running version orders before.
        {"0.0.0", Version::preparing{}, false},
        {"0.0.1", Version::loading{}, false},
        {"0.0.1", Version::failed{failure}, false},
        {"0.0.1", Version::failed{}, false},
        {nullptr, Version::preparing{}, false},
    };
    for (const auto& c : cases) {
        TemporaryBundle bundle;
        if (c.running) {
            bundle.writeInfo(std::string(R"({"CFBundleShortVersionString": ")") + c.running +
                             "\"}");
        }
        const ScopedMainBundle scope(bundle.path());
        const auto* latest = c.latest.loadedValue();
        EXPECT_EQ(isUpdateAvailable(c.latest), c.expected)
            << (c.running ? c.running : "none") << " against "
            << (latest ? latest->version : "not loaded");
    }
}

// Every version answer the check takes, against running versions at and
// around it: a pre-release of the running version is older than it, and build
// metadata makes no version newer.
TEST(IsUpdateAvailable, APreReleaseOrdersBeforeItsNumbersAndBuildMetadataIsIgnored) {
    struct Case {
        const char* running;
        const char* published;
        bool expected;
    };
    const Case cases[] = {
        {"1.0.0", "2", true},
        {"1.0.0", "2.0", true},
        {"1.0.0", "12", true},
        {"1.0.0", "1.4", true},
        {"1.0.0", "10.0.12", true},
        {"1.0.0", "2024.1.0.7", true},
        {"1.0.0", "1.0.1-beta", true},
        {"1.0.0", "1.0.1+build.7", true},
        {"1.0.0", "3.0-RC.2", true},
        {"1.0.0", "1.0.0-beta", false},
        {"1.0.0", "1.0.0+build.5", false},
        {"1.0.1", "1.0.1-beta", false},
        {"1.0.1", "1.0.1+build.7", false},
        {"3.0", "3.0-RC.2", false},
        {"12", "2024.1.0.7", true},
        {"2024.1.0.7", "12", false},
        // A running pre-release or build.
        {"1.0.0-beta", "1.0.0", true},
        {"1.0.0-beta", "1.0.0+build.5", true},
        {"1.0.0-beta", "1.0.0-beta", false},
        {"1.0.0-beta.2", "1.0.0-beta.10", true},
        {"1.0.0-beta", "1.0.0-RC", false},  // "R" orders before "b"
        {"1.0.0+build.5", "1.0.0", false},
        {"1.0.0+build.5", "1.0.0+build.6", false},
        {"1.0.0+build.5", "1.0.1-beta", true},
        // Identifiers with "-", and both parts at once.
        {"1.0.0", "1.0.1-rc-1", true},
        {"1.0.0", "1.0.1+build-5", true},
        {"1.0.0", "1.1.0-x.y-z", true},
        {"1.0.0", "1.0.1-rc.1+build.5", true},
        {"1.0.1", "1.0.1-rc-1", false},
        {"1.0.1", "1.0.1-rc.1+build.5", false},
        {"1.0.1-rc-1", "1.0.1-rc-2", true},
        {"1.0.1-rc.1+build.5", "1.0.1-rc.1+build.9", false},
        {"1.0.1-rc.1+build.5", "1.0.1-rc.2", true},
    };
    for (const auto& c : cases) {
        TemporaryBundle bundle;
        bundle.writeInfo(std::string(R"({"CFBundleShortVersionString": ")") + c.running + "\"}");
        const ScopedMainBundle scope(bundle.path());
        EXPECT_EQ(isUpdateAvailable(Version::loaded{{c.published}}), c.expected)
            << c.running << " against " << c.published;
    }
}

}  // namespace
