#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/URL.hpp"

namespace zavro {

// Safari as the features reach it: open a URL in a new tab, ask the active
// page's script for the page's data, read the active page's title and URL.
// No operation fails; a missing window, tab, page or answer shows only in the
// result.
struct SafariClient {
    // The active page's title and URL text ("" for what the page lacks).
    struct PageProperties {
        std::string title;
        std::string url;

        bool operator==(const PageProperties&) const = default;
    };

    // Opens a web (http or https with a host) URL, or the log file's URL
    // (exactly platform::foundation::logFileURL()), in a new active tab of
    // the front window, or with the desktop's opener outside Safari; any other
    // URL opens nothing. Returns once the work is handed on, without waiting for
    // Safari.
    std::function<asio::awaitable<void>(platform::foundation::URL url)> openURL;
    // Sends the active page's script the request message "message", without
    // user info. Returns when the message is handed to Safari, or when the
    // time limit runs out.
    std::function<asio::awaitable<void>()> dispatchMessageToActivePage;
    // The active page's title and URL; none without a page, without page
    // properties, or without an answer within the time limit.
    std::function<asio::awaitable<std::optional<PageProperties>>()> getActivePageProperties;

    // How long a page operation waits for Safari.
    static constexpr std::chrono::seconds pageTimeout{1};

    // The live value over the Safari the process runs in, with its time limit
    // on `clock` (the continuous clock in the running extension; a test clock
    // in tests, so that no test waits out the second).
    static SafariClient live(platform::concurrency::Clock clock);
};

// The dependency key `safariClient`: the live value on the continuous clock
// in every context.
struct SafariClientKey {
    using Value = SafariClient;
    static SafariClient liveValue() {
        return SafariClient::live(platform::concurrency::continuousClock());
    }
};

}  // namespace zavro
