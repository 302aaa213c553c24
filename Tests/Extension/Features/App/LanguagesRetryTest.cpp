// The languages request runs once at a time: during an outage, each
// appearance of the form starts the request again, and the retry chain of the
// one before stops, so the service is asked once every 5 s however often the
// popover opens.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "Extension/Source/Features/App/AppFeature.hpp"
#include "Tests/Extension/Features/App/AppFeatureTestSupport.hpp"

namespace zavro::testing {
namespace {

using namespace std::chrono_literals;
using AF = AppFeature;
using LS = AppFeature::LoadingState;

void loading(AF::State& state) {
    state.languagesLoadState = LS::loading;
}
void idle(AF::State& state) {
    state.languagesLoadState = LS::idle;
}

TEST(LanguagesRetry, AnAppearanceDuringAnOutageReplacesTheRetryInsteadOfAddingOne) {
    AppFixture fixture;
    fixture.service->languagesFail = true;
    fixture.store.send(AF::_fetchLanguages{}, loading);
    fixture.store.receive(AF::_languagesFetchFailed{}, idle);
    fixture.store.advance(2s);

    // The popover opens again while the first request waits to retry.
    fixture.store.send(formDelegate(ImportLessonFeature::Delegate::viewWillAppear{}));
    fixture.store.receive(AF::_fetchLanguages{}, loading);
    fixture.store.receive(AF::_fetchCourses{std::nullopt});
    fixture.store.receive(AF::_languagesFetchFailed{}, idle);

    // A minute of the outage: one request every 5 s, not two.
    for (int retry = 0; retry < 12; ++retry) {
        fixture.store.advance(AF::retryDelay);
        fixture.store.receive(AF::_fetchLanguages{}, loading);
        fixture.store.receive(AF::_languagesFetchFailed{}, idle);
    }
    EXPECT_EQ(fixture.service->languageCalls.size(), 14u);

    fixture.store.store().cancelAllEffects();
}

}  // namespace
}  // namespace zavro::testing
