#pragma once

// A service that answers every call at once with the same made-up values,
// whatever it is asked: for tests whose subject is not the service (the
// extension's shell, driven the way Safari drives it), so that the popover's
// calls do not fail there. A test of a feature that calls the service stubs
// the calls it makes instead, and an unstubbed call fails it.

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Dependencies/ZavroClient.hpp"

namespace zavro::testing {

inline ZavroClient cannedService() {
    return ZavroClient{
        .login = [](std::string, std::string) -> asio::awaitable<std::string> {
            co_return std::string("test-token");
        },
        .fetchLanguages = [](ZavroClient::Token) -> asio::awaitable<std::vector<std::string>> {
            co_return std::vector<std::string>{"en", "es"};
        },
        .fetchCourses = [](std::string, std::optional<std::string>, ZavroClient::Token)
            -> asio::awaitable<std::vector<LessonImport::Course>> {
            co_return std::vector<LessonImport::Course>{LessonImport::Course{1, "Test Course"}};
        },
        .checkLatestVersion = []() -> asio::awaitable<std::string> {
            co_return std::string("test-version");
        },
    };
}

}  // namespace zavro::testing
