#include <gtest/gtest.h>

#include <string>

#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Extension/Source/Models/LessonImportError.hpp"
#include "Extension/Source/Networking/NetworkError.hpp"

namespace {

// The errors without a text of their own describe themselves the platform's
// generic way, by type and case.
TEST(ErrorDescription, ErrorsWithoutATextOfTheirOwn) {
    const std::string prefix = "The operation couldn\u2019t be completed. (zavro.";
    EXPECT_EQ(zavro::NetworkError::invalidURL().localizedDescription(),
              prefix + "NetworkError error 0.)");
    EXPECT_EQ(zavro::NetworkError::unknown().localizedDescription(),
              prefix + "NetworkError error 1.)");
    EXPECT_EQ(zavro::APIError::invalidResponse().localizedDescription(),
              prefix + "APIError error 0.)");
    EXPECT_EQ(zavro::LessonImportError(std::nullopt).localizedDescription(),
              prefix + "LessonImportError error 1.)");
}

}  // namespace
