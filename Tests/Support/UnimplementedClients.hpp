#pragma once

// Clients whose every operation fails the test that calls it. The feature
// tests' fixtures start from these for every client and override what the
// feature under test calls; an operation that a test forgot reports an issue
// that names the client and the operation (the test store turns it into a
// failure of the test) and then throws CancellationError, so that nothing
// runs on made-up data or reaches the real service, as the test value of
// the clock does. (The dependency keys keep their own test values: canned
// answers for the service's client, the live values for the others.)
//
//   testing::setUnimplementedClients(values);
//   ZavroClient client = testing::unimplementedZavroClient();
//   client.fetchLanguages = [](ZavroClient::Token) -> asio::awaitable<Codes> { co_return {"fr"}; };
//   values.set<ZavroClientKey>(client);

#include <asio/awaitable.hpp>

#include <functional>
#include <string>

#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Dependencies/PasteboardClient.hpp"
#include "Extension/Source/Dependencies/SafariClient.hpp"
#include "Extension/Source/Dependencies/TagsClient.hpp"
#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Store/Dependencies.hpp"

namespace zavro::testing {

namespace detail {

inline asio::awaitable<void> reportUnimplemented(std::string name) {
    platform::concurrency::reportIssue("Unimplemented: " + name +
                                       " was called in a test that did not override it");
    throw platform::concurrency::CancellationError();
    co_return;
}

template <class Result>
asio::awaitable<Result> unimplementedCall(std::string name) {
    co_await reportUnimplemented(std::move(name));
    // Not reached: the report throws.
    throw platform::concurrency::CancellationError();
}

template <class Operation>
struct Unimplemented;

template <class Result, class... Arguments>
struct Unimplemented<std::function<asio::awaitable<Result>(Arguments...)>> {
    static std::function<asio::awaitable<Result>(Arguments...)> make(std::string name) {
        return [name = std::move(name)](Arguments...) { return unimplementedCall<Result>(name); };
    }
};

}  // namespace detail

// An operation of the type `Operation` that fails the test calling it;
// `name` is "Client.operation".
template <class Operation>
Operation unimplemented(std::string name) {
    return detail::Unimplemented<Operation>::make(std::move(name));
}

inline ZavroClient unimplementedZavroClient() {
    using C = ZavroClient;
    return C{
        .login = unimplemented<decltype(C::login)>("ZavroClient.login"),
        .fetchLanguages = unimplemented<decltype(C::fetchLanguages)>("ZavroClient.fetchLanguages"),
        .fetchCourses = unimplemented<decltype(C::fetchCourses)>("ZavroClient.fetchCourses"),
        .checkLatestVersion =
            unimplemented<decltype(C::checkLatestVersion)>("ZavroClient.checkLatestVersion"),
    };
}

inline ImportClient unimplementedImportClient() {
    return ImportClient{.importLesson = unimplemented<decltype(ImportClient::importLesson)>(
                            "ImportClient.importLesson")};
}

inline SafariClient unimplementedSafariClient() {
    using C = SafariClient;
    return C{
        .openURL = unimplemented<decltype(C::openURL)>("SafariClient.openURL"),
        .dispatchMessageToActivePage = unimplemented<decltype(C::dispatchMessageToActivePage)>(
            "SafariClient.dispatchMessageToActivePage"),
        .getActivePageProperties = unimplemented<decltype(C::getActivePageProperties)>(
            "SafariClient.getActivePageProperties"),
    };
}

inline TagsClient unimplementedTagsClient() {
    return TagsClient{
        .fetchTags = unimplemented<decltype(TagsClient::fetchTags)>("TagsClient.fetchTags")};
}

inline PasteboardClient unimplementedPasteboardClient() {
    return PasteboardClient{
        .copyURL = unimplemented<decltype(PasteboardClient::copyURL)>("PasteboardClient.copyURL")};
}

// Every client key set to its unimplemented client.
inline void setUnimplementedClients(platform::store::DependencyValues& values) {
    values.set<ZavroClientKey>(unimplementedZavroClient());
    values.set<ImportClientKey>(unimplementedImportClient());
    values.set<SafariClientKey>(unimplementedSafariClient());
    values.set<TagsClientKey>(unimplementedTagsClient());
    values.set<PasteboardClientKey>(unimplementedPasteboardClient());
}

}  // namespace zavro::testing
