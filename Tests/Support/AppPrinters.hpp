#pragma once

// How test failures print the root feature's state and actions. The import
// features' actions are printed by their case names only, so that no token a
// page message carries is ever shown.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

#include "Extension/Source/Features/App/AppFeature.hpp"
#include "Tests/Support/ModelPrinters.hpp"
#include "Tests/Support/SessionPrinters.hpp"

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

namespace appPrinting {

template <class Variant>
std::string caseName(const Variant& value) {
    return std::visit(
        [](const auto& chosen) {
            return ::testing::internal::GetTypeName<std::decay_t<decltype(chosen)>>();
        },
        value);
}

inline std::string importRootCase(const ImportRootFeature::Action& action) {
    if (const auto* form = std::get_if<ImportRootFeature::form>(&action)) {
        if (const auto* delegate = std::get_if<ImportLessonFeature::delegate>(&form->action)) {
            return "form(delegate(" + caseName(delegate->value) + "))";
        }
        return "form(" + caseName(form->action) + ")";
    }
    if (const auto* flow = std::get_if<ImportRootFeature::flow>(&action)) {
        return "flow(" + caseName(flow->action) + ")";
    }
    return caseName(action);
}

}  // namespace appPrinting

inline void PrintTo(const AppFeature::State& state, std::ostream* os) {
    const auto& form = state.importRoot.form;
    const auto& flow = state.importRoot.flow;
    *os << "{session: " << ::testing::PrintToString(state.session)
        << ", languagesLoadState: " << ::testing::PrintToString(state.languagesLoadState.get())
        << ", coursesLoadState: " << ::testing::PrintToString(state.coursesLoadState.get())
        << ", latestVersionLoadState: "
        << ::testing::PrintToString(state.latestVersionLoadState.get())
        << ", courseSearchQuery: " << ::testing::PrintToString(state.courseSearchQuery.get())
        << ", lastCoursesFetchQuery: "
        << ::testing::PrintToString(state.lastCoursesFetchQuery.get())
        << ", lastCoursesFetchLanguage: "
        << ::testing::PrintToString(state.lastCoursesFetchLanguage.get())
        << ", form: {title: " << ::testing::PrintToString(form.title.get())
        << ", course: " << ::testing::PrintToString(form.course->title)
        << ", language: " << ::testing::PrintToString(form.language.get())
        << ", languages: " << ::testing::PrintToString(form.languages.get())
        << ", courses: " << form.courses->size()
        << ", subtitles: " << (form.subtitles->has_value() ? "present" : "none")
        << ", autoOpenLesson: " << form.autoOpenLesson.get()
        << ", latestVersion: " << ::testing::PrintToString(form.latestVersion.get())
        << ", savedCourse: " << ::testing::PrintToString(form.savedCourseName.get()) << " "
        << form.savedCourseId.get() << ", savedLevelRaw: " << form.savedLevelRaw.get()
        << "}, flow: {importedLessonURL: "
        << (flow.importedLessonURL->isLoaded()    ? "loaded"
            : flow.importedLessonURL->isLoading() ? "loading"
            : flow.importedLessonURL->isFailed()  ? "failed"
                                                  : "preparing")
        << ", shouldDismissPopover: " << flow.shouldDismissPopover.get() << "}}";
}

inline void PrintTo(const AppFeature::Action& action, std::ostream* os) {
    std::visit(
        [os](const auto& chosen) {
            using Case = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Case, AppFeature::session>) {
                *os << "session(" << ::testing::PrintToString(chosen.action) << ")";
            } else if constexpr (std::is_same_v<Case, AppFeature::importRoot>) {
                *os << "importRoot(" << appPrinting::importRootCase(chosen.action) << ")";
            } else if constexpr (std::is_same_v<Case, AppFeature::_fetchCourses>) {
                *os << "_fetchCourses(" << ::testing::PrintToString(chosen.query) << ")";
            } else if constexpr (std::is_same_v<Case, AppFeature::_coursesFetchFailed>) {
                *os << "_coursesFetchFailed(" << chosen.language << ", "
                    << ::testing::PrintToString(chosen.query) << ")";
            } else if constexpr (std::is_same_v<Case, AppFeature::_languagesLoaded>) {
                *os << "_languagesLoaded(" << ::testing::PrintToString(chosen.codes) << ")";
            } else if constexpr (std::is_same_v<Case, AppFeature::_coursesLoaded>) {
                *os << "_coursesLoaded(" << chosen.courses.size() << " courses, " << chosen.language
                    << ", " << ::testing::PrintToString(chosen.query) << ")";
            } else if constexpr (std::is_same_v<Case, AppFeature::_latestVersionLoaded>) {
                *os << "_latestVersionLoaded(\"" << chosen.version << "\")";
            } else {
                *os << ::testing::internal::GetTypeName<Case>();
            }
        },
        action);
}

}  // namespace zavro
