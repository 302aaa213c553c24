#include "Extension/Source/Dependencies/SafariClient.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "Extension/Source/Models/SafariExtensionMessage.hpp"
#include "Platform/AppKit/Workspace.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/TimeoutContinuation.hpp"
#include "Platform/SafariServices/Safari.hpp"

namespace zavro {

namespace safari = platform::safari;
using platform::concurrency::Clock;
using platform::concurrency::Resume;
using platform::concurrency::withTimeoutContinuation;
using platform::foundation::URL;

namespace {

using PageResult = std::optional<SafariClient::PageProperties>;

// Safari may answer a call twice; only the first answer is acted on, so a
// duplicate never opens a second tab or sends the page a second message.
template <class Value>
std::function<void(Value)> firstAnswerOnly(std::function<void(Value)> completion) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [answered, completion = std::move(completion)](Value value) {
        if (!answered->exchange(true)) completion(std::move(value));
    };
}

// The walk from a window to the page its active tab shows. Without a window
// or without an active tab nothing answers, ever: callers bound their wait.
void getActivePage(const std::optional<safari::Window>& window,
                   std::function<void(std::optional<safari::Page>)> completion) {
    if (!window) return;
    window->getActiveTab([completion = std::move(completion)](std::optional<safari::Tab> tab) {
        if (!tab) return;
        tab->getActivePage(completion);
    });
}

// On the main thread.
void openNow(const URL& url) {
    // Only web pages and the log file are opened: another file, a script or
    // another application's URL never reaches a tab or the desktop.
    if (!platform::appkit::isOpenableURL(url)) return;
    if (!safari::SafariApplication::extensionClassesPresent()) {
        platform::appkit::Workspace::shared().openURL(url);
        return;
    }
    // Returns at once; without a window the URL is not opened.
    safari::SafariApplication::getActiveWindow(
        firstAnswerOnly<std::optional<safari::Window>>([url](std::optional<safari::Window> window) {
            if (window) window->openTab(url, true, [](std::optional<safari::Tab>) {});
        }));
}

asio::awaitable<void> openURL(URL url) {
    auto open = [url = std::move(url)] { openNow(url); };
    platform::concurrency::runOnMain(open);
    co_return;
}

// Asks the front window for its active page; `completion` gets the first
// answer only, whatever Safari repeats on the way.
void walkToActivePage(std::function<void(std::optional<safari::Page>)> completion) {
    auto onPage = firstAnswerOnly(std::move(completion));
    safari::SafariApplication::getActiveWindow(
        [onPage](std::optional<safari::Window> window) { getActivePage(window, onPage); });
}

asio::awaitable<void> dispatchMessageToActivePage(Clock clock) {
    auto operation = [](Resume<void> resume) {
        walkToActivePage([resume](std::optional<safari::Page> page) {
            if (page) page->dispatchMessageToScript(std::string(requestMessageName));
            resume();
        });
    };
    co_await withTimeoutContinuation(clock, SafariClient::pageTimeout, operation);
}

asio::awaitable<PageResult> getActivePageProperties(Clock clock) {
    auto operation = [](Resume<PageResult> resume) {
        walkToActivePage([resume](std::optional<safari::Page> page) {
            if (!page) {
                resume(std::nullopt);
                return;
            }
            page->getProperties([resume](std::optional<safari::PageProperties> properties) {
                if (!properties) {
                    resume(std::nullopt);
                    return;
                }
                resume(SafariClient::PageProperties{
                    properties->title.value_or(""),
                    properties->url ? properties->url->absoluteString() : ""});
            });
        });
    };
    const PageResult timeoutValue;
    auto properties =
        co_await withTimeoutContinuation(clock, SafariClient::pageTimeout, timeoutValue, operation);
    co_return properties;
}

}  // namespace

SafariClient SafariClient::live(Clock clock) {
    // Each operation hands its arguments to a coroutine of its own, so a
    // running call never depends on the client value that started it.
    return SafariClient{
        .openURL = [](URL url) { return zavro::openURL(std::move(url)); },
        .dispatchMessageToActivePage =
            [clock] { return zavro::dispatchMessageToActivePage(clock); },
        .getActivePageProperties = [clock] { return zavro::getActivePageProperties(clock); },
    };
}

}  // namespace zavro
