#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Extension/Source/Models/LatestVersion.hpp"
#include "Extension/Source/Models/LessonImportError.hpp"
#include "Extension/Source/Models/Loadable.hpp"
#include "Extension/Source/Models/Session.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Tests/Support/ModelPrinters.hpp"

using zavro::LatestVersion;
using zavro::LessonImportError;
using zavro::Loadable;
using zavro::makeSharedError;
using zavro::Session;

namespace {

using Version = Loadable<LatestVersion>;

TEST(Loadable, EqualityComparesLoadedValuesAndNeverTheErrorsOfFailures) {
    const auto captions = makeSharedError(LessonImportError::noYouTubeCaptions());
    const auto other = makeSharedError(LessonImportError::custom("Server responded with code 502"));
    const std::vector<std::pair<std::string, Version>> values = {
        {"failed(captions)", Version::failed{captions}},
        {"failed(other)", Version::failed{other}},
        {"failed(none)", Version::failed{}},
        {"loaded(1.2.9)", Version::loaded{{"1.2.9"}}},
        {"loaded(1.2.10)", Version::loaded{{"1.2.10"}}},
        {"preparing", Version::preparing{}},
        {"loading", Version::loading{}},
    };
    const auto isFailure = [](const std::string& name) { return name.starts_with("failed"); };
    for (const auto& [leftName, left] : values) {
        for (const auto& [rightName, right] : values) {
            const bool expected =
                leftName == rightName || (isFailure(leftName) && isFailure(rightName));
            EXPECT_EQ(left == right, expected) << leftName << " == " << rightName;
            EXPECT_EQ(left != right, !expected) << leftName << " != " << rightName;
        }
    }
    EXPECT_EQ(Version(Version::loaded{{"1.2.9"}}), Version(Version::loaded{{"1.2.9"}}));
}

TEST(Loadable, StartsPreparingAndAnswersItsValueOrError) {
    const Loadable<Session> initial;
    EXPECT_TRUE(initial.isPreparing());
    EXPECT_EQ(initial.loadedValue(), nullptr);
    EXPECT_EQ(initial.failedError(), nullptr);

    const Loadable<Session> signedIn = Loadable<Session>::loaded{{"secret"}};
    ASSERT_NE(signedIn.loadedValue(), nullptr);
    EXPECT_EQ(*signedIn.loadedValue(), Session{"secret"});
    EXPECT_FALSE(signedIn.isFailed() || signedIn.isLoading() || signedIn.isPreparing());

    // A failure keeps its error, readable by its type and by its description.
    const Loadable<platform::foundation::URL> failed = Loadable<platform::foundation::URL>::failed{
        makeSharedError(LessonImportError::noYouTubeCaptions())};
    ASSERT_TRUE(failed.isFailed());
    const auto error = std::dynamic_pointer_cast<const LessonImportError>(failed.failedError());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, LessonImportError::noYouTubeCaptions());
    EXPECT_EQ(failed.failedError()->localizedDescription(),
              "Captions not available for this video");

    const Loadable<platform::foundation::URL> failedWithoutError =
        Loadable<platform::foundation::URL>::failed{};
    EXPECT_TRUE(failedWithoutError.isFailed());
    EXPECT_EQ(failedWithoutError.failedError(), nullptr);
}

}  // namespace
