#pragma once

// How test failures print the root feature's state (field by field, see
// StateFields.hpp) and actions. Tokens are shown by their length only.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

#include "Extension/Source/Features/App/AppFeature.hpp"
#include "Platform/Store/CasePath.hpp"
#include "Tests/Support/ImportPrinters.hpp"
#include "Tests/Support/ModelPrinters.hpp"
#include "Tests/Support/SessionPrinters.hpp"
#include "Tests/Support/StateFields.hpp"

namespace zavro {

inline void PrintTo(AppFeature::LoadingState state, std::ostream* os) {
    switch (state) {
        case AppFeature::LoadingState::idle:
            *os << "idle";
            return;
        case AppFeature::LoadingState::loading:
            *os << "loading";
            return;
        case AppFeature::LoadingState::loaded:
            *os << "loaded";
            return;
    }
}

inline void describeFields(testing::FieldList& fields, const AppFeature::State& state) {
    const auto& [session, importRoot, languagesLoadState, coursesLoadState, latestVersionLoadState,
                 courseSearchQuery, lastCoursesFetchQuery, lastCoursesFetchLanguage] = state;
    fields("session", session)("importRoot", importRoot)("languagesLoadState", languagesLoadState)(
        "coursesLoadState", coursesLoadState)("latestVersionLoadState", latestVersionLoadState)(
        "courseSearchQuery", courseSearchQuery)("lastCoursesFetchQuery", lastCoursesFetchQuery)(
        "lastCoursesFetchLanguage", lastCoursesFetchLanguage);
}

// One branch a case, and none for the rest: a new action fails to compile
// here until it has its own.
inline void PrintTo(const AppFeature::Action& action, std::ostream* os) {
    using A = AppFeature;
    auto print = [](const auto&... parts) {
        std::string text;
        ((text += ::testing::PrintToString(parts) + ", "), ...);
        if (!text.empty()) text.resize(text.size() - 2);
        return text;
    };
    *os << std::visit(
        platform::store::Overloaded{
            [&](const A::session& a) { return "session(" + print(a.action) + ")"; },
            [&](const A::importRoot& a) { return "importRoot(" + print(a.action) + ")"; },
            [&](const A::appDidLoad&) { return std::string("appDidLoad"); },
            [&](const A::checkLatestVersionRequested&) {
                return std::string("checkLatestVersionRequested");
            },
            [&](const A::_fetchLanguages&) { return std::string("_fetchLanguages"); },
            [&](const A::_fetchCourses& a) { return "_fetchCourses(" + print(a.query) + ")"; },
            [&](const A::_coursesFetchFailed& a) {
                return "_coursesFetchFailed(" + print(a.language, a.query) + ")";
            },
            [&](const A::_checkLatestVersion&) { return std::string("_checkLatestVersion"); },
            [&](const A::_languagesLoaded& a) {
                return "_languagesLoaded(" + print(a.codes) + ")";
            },
            [&](const A::_coursesLoaded& a) {
                return "_coursesLoaded(" + print(a.courses, a.language, a.query) + ")";
            },
            [&](const A::_latestVersionLoaded& a) {
                return "_latestVersionLoaded(" + print(a.version) + ")";
            },
            [&](const A::_languagesFetchFailed&) { return std::string("_languagesFetchFailed"); },
            [&](const A::_openFormForNewUser& a) {
                return std::string(a.afterPopover ? "_openFormForNewUser(afterPopover)"
                                                  : "_openFormForNewUser");
            },
        },
        action);
}

}  // namespace zavro
