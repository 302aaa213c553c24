#pragma once

// The root feature under the test store, with a stand-in for the service that
// records every call and answers as the test says, at once or after a while
// on the test clock.

#include <asio/awaitable.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Extension/Source/Features/App/AppFeature.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Store/Shared.hpp"
#include "Tests/Support/AppPrinters.hpp"
#include "Tests/Support/TestStore.hpp"
#include "Tests/Support/UnimplementedClients.hpp"

namespace zavro::testing {

class ServiceStandIn {
  public:
    struct CourseCall {
        std::string language;
        std::optional<std::string> query;
        ZavroClient::Token token;
        bool operator==(const CourseCall&) const = default;
    };

    // How long each call takes on the test clock (0: it answers at once).
    platform::concurrency::Clock::Duration latency{0};

    std::vector<std::string> languages{"fr", "de"};
    bool languagesFail = false;
    std::vector<ZavroClient::Token> languageCalls;

    std::vector<LessonImport::Course> courses{{7, "News"}, {9, "Novels"}};
    bool coursesFail = false;
    std::vector<CourseCall> courseCalls;

    // The version answers in turn (none: the call fails); "2.0.1" once they
    // are used up.
    std::deque<std::optional<std::string>> versionAnswers;
    int versionCalls = 0;

    static ZavroClient client(std::shared_ptr<ServiceStandIn> service) {
        ZavroClient client = unimplementedZavroClient();
        client.fetchLanguages = [service](ZavroClient::Token token) {
            return fetchLanguages(service, std::move(token));
        };
        client.fetchCourses = [service](std::string language, std::optional<std::string> query,
                                        ZavroClient::Token token) {
            return fetchCourses(service, std::move(language), std::move(query), std::move(token));
        };
        client.checkLatestVersion = [service] { return checkLatestVersion(service); };
        return client;
    }

    void setClock(platform::concurrency::Clock clock) { clock_.emplace(std::move(clock)); }

  private:
    asio::awaitable<void> takeTime() {
        if (latency > platform::concurrency::Clock::Duration::zero())
            co_await clock_->sleep(latency);
    }

    static asio::awaitable<std::vector<std::string>> fetchLanguages(
        std::shared_ptr<ServiceStandIn> service, ZavroClient::Token token) {
        service->languageCalls.push_back(std::move(token));
        co_await service->takeTime();
        if (service->languagesFail) throw APIError::invalidResponse();
        co_return service->languages;
    }

    static asio::awaitable<std::vector<LessonImport::Course>> fetchCourses(
        std::shared_ptr<ServiceStandIn> service, std::string language,
        std::optional<std::string> query, ZavroClient::Token token) {
        service->courseCalls.push_back({std::move(language), std::move(query), std::move(token)});
        co_await service->takeTime();
        if (service->coursesFail) throw APIError::invalidResponse();
        co_return service->courses;
    }

    static asio::awaitable<std::string> checkLatestVersion(
        std::shared_ptr<ServiceStandIn> service) {
        ++service->versionCalls;
        co_await service->takeTime();
        std::optional<std::string> answer = "2.0.1";
        if (!service->versionAnswers.empty()) {
            answer = service->versionAnswers.front();
            service->versionAnswers.pop_front();
        }
        if (!answer) throw APIError::invalidResponse();
        co_return *answer;
    }

    std::optional<platform::concurrency::Clock> clock_;
};

// A root feature's test store over shared values of its own, which `seed`
// fills before the state is built (a value an earlier launch left), and with
// the service stand-in; `override` puts other clients in place.
struct AppFixture {
    using Seed = std::function<void(platform::store::SharedRegistry&)>;
    using Prepare = std::function<void(AppFeature::State&)>;
    using Override = std::function<void(platform::store::DependencyValues&)>;

    explicit AppFixture(Seed seed = {}, Prepare prepare = {}, Override override = {})
        : registry(seeded(std::move(seed))),
          store(
              [prepare = std::move(prepare)] {
                  AppFeature::State state;
                  if (prepare) prepare(state);
                  return state;
              },
              [registry = registry, service = service,
               override = std::move(override)](platform::store::DependencyValues& values) {
                  values.set<platform::store::SharedRegistryKey>(registry);
                  setUnimplementedClients(values);
                  values.set<ZavroClientKey>(ServiceStandIn::client(service));
                  if (override) override(values);
              }) {
        service->setClock(store.clock().clock());
    }

    static std::shared_ptr<platform::store::SharedRegistry> seeded(const Seed& seed) {
        auto registry = platform::store::SharedRegistry::temporary();
        if (seed) seed(*registry);
        return registry;
    }

    std::shared_ptr<ServiceStandIn> service = std::make_shared<ServiceStandIn>();
    std::shared_ptr<platform::store::SharedRegistry> registry;
    TestStore<AppFeature> store;
};

// A delegate action of the form, as it reaches the root.
inline AppFeature::Action formDelegate(ImportLessonFeature::Delegate delegate) {
    return AppFeature::importRoot{
        ImportRootFeature::form{ImportLessonFeature::delegate{std::move(delegate)}}};
}

inline AppFeature::Action sessionAction(SessionFeature::Action action) {
    return AppFeature::session{std::move(action)};
}

inline Loadable<Session> signedIn(std::string token) {
    return Loadable<Session>::loaded{Session{std::move(token)}};
}

}  // namespace zavro::testing
