#include "Extension/Source/Extension/SafariExtensionHandler.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "Extension/Source/Dependencies/SafariClient.hpp"
#include "Extension/Source/Extension/RootStore.hpp"
#include "Extension/Source/Extension/SafariExtensionViewController.hpp"
#include "Extension/Source/Extensions/DebugDescription.hpp"
#include "Extension/Source/Models/LatestVersion.hpp"
#include "Extension/Source/Models/SafariExtensionMessage.hpp"
#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Foundation/Value.hpp"

namespace zavro {

namespace safari = platform::safari;
using platform::foundation::Value;

namespace {

// --- Arrival order

// Hands the messages of every handler to the main thread in the order they
// arrived, also when an earlier one is still being checked on its thread.
class ArrivalOrder {
  public:
    static ArrivalOrder& shared() {
        static auto* const order = new ArrivalOrder();
        return *order;
    }

    std::uint64_t take() {
        std::lock_guard lock(mutex_);
        return nextTicket_++;
    }

    // The work of `ticket` (none: nothing to do) goes to the main thread
    // after the work of every earlier ticket.
    void complete(std::uint64_t ticket, std::function<void()> work) {
        std::lock_guard lock(mutex_);
        ready_.emplace(ticket, std::move(work));
        for (auto next = ready_.find(nextOut_); next != ready_.end(); next = ready_.find(nextOut_)) {
            if (next->second) platform::concurrency::postToMain(std::move(next->second));
            ready_.erase(next);
            ++nextOut_;
        }
    }

  private:
    std::mutex mutex_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t nextOut_ = 0;
    std::map<std::uint64_t, std::function<void()>> ready_;
};

// One message's place in the arrival order; a place left without work is
// given up, so that later messages never wait for it.
class Arrival {
  public:
    Arrival() : ticket_(ArrivalOrder::shared().take()) {}
    ~Arrival() {
        if (!handed_) ArrivalOrder::shared().complete(ticket_, {});
    }
    Arrival(const Arrival&) = delete;
    Arrival& operator=(const Arrival&) = delete;

    void handToMain(std::function<void()> work) {
        handed_ = true;
        ArrivalOrder::shared().complete(ticket_, std::move(work));
    }

  private:
    std::uint64_t ticket_;
    bool handed_ = false;
};

// --- The sending page

// The page's properties as Safari gives them within the page time limit;
// none without an answer. Blocks the calling thread, which is Safari's.
std::optional<safari::PageProperties> readProperties(const safari::Page& page) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable arrived;
        bool answered = false;
        std::optional<safari::PageProperties> properties;
    };
    const auto answer = std::make_shared<Answer>();
    page.getProperties([answer](std::optional<safari::PageProperties> properties) {
        {
            std::lock_guard lock(answer->mutex);
            if (answer->answered) return;  // a second answer changes nothing
            answer->answered = true;
            answer->properties = std::move(properties);
        }
        answer->arrived.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    answer->arrived.wait_for(lock, SafariClient::pageTimeout, [&] { return answer->answered; });
    return answer->answered ? answer->properties : std::nullopt;
}

// Where a page is, for the log: its scheme and host, never its path or query.
std::string pageOrigin(const std::optional<safari::PageProperties>& properties) {
    if (!properties) return "no answer";
    if (!properties->url) return "no URL";
    return properties->url->scheme().value_or("") + "://" + properties->url->host().value_or("");
}

}  // namespace

std::string describeReceivedInfo(const std::optional<safari::UserInfo>& userInfo) {
    // Entry by entry, so that a large entry (a page's HTML) is not copied
    // first.
    std::string description;
    if (userInfo) {
        for (const auto& [key, value] : *userInfo) {
            if (key == "token") continue;
            description += (description.empty() ? "[" : ", ") + debugQuoted(key) + ": " +
                           debugDescription(value);
        }
    }
    return description.empty() ? "[:]" : description + "]";
}

bool isServicePage(const std::optional<safari::PageProperties>& properties) {
    if (!properties || !properties->url) return false;
    const auto& url = *properties->url;
    const auto host = url.host();
    const auto port = url.port();
    return url.scheme() && platform::foundation::equalsIgnoringASCIICase(*url.scheme(), "https") &&
           host && platform::foundation::equalsIgnoringASCIICase(*host, webHost()) &&
           (!port || *port == 443);
}

SafariExtensionHandler::SafariExtensionHandler()
    : store_(platform::concurrency::runOnMain([] {
          return rootStore().scope(&AppFeature::State::importRoot, &AppFeature::importRoot::action);
      })) {}

void SafariExtensionHandler::messageReceived(const std::string& name, const safari::Page& page,
                                             const std::optional<safari::UserInfo>& userInfo) {
    Arrival arrival;
    platform::foundation::writeLog("Received info: {}", describeReceivedInfo(userInfo));
    auto message = SafariExtensionMessage::parse(name, userInfo);
    if (message && std::holds_alternative<SafariExtensionMessage::apiToken>(message->value)) {
        // Any page where the page script runs could send a token; only the
        // service's own pages may sign the extension in.
        const auto properties = readProperties(page);
        if (!isServicePage(properties)) {
            platform::foundation::writeLog(
                "Refused the API token of a page outside the service's web site: {}",
                pageOrigin(properties));
            message.reset();
        }
    }
    arrival.handToMain([store = store_, message = std::move(message), name] {
        if (message) {
            store.send(ImportRootFeature::safariMessageReceived{*message});
        } else {
            store.send(ImportRootFeature::safariMessageIgnored{name});
        }
    });
}

void SafariExtensionHandler::validateToolbarItem(const safari::Window& /*window*/,
                                                 safari::ToolbarValidationHandler handler) {
    platform::concurrency::postToMain([store = store_, handler = std::move(handler)] {
        const auto latest = store.state().form.latestVersion.get();
        if (handler) handler(true, isUpdateAvailable(latest) ? "1" : "");
    });
}

std::shared_ptr<safari::ExtensionViewController> SafariExtensionHandler::popoverViewController() {
    return platform::concurrency::runOnMain([] { return SafariExtensionViewController::shared(); });
}

void SafariExtensionHandler::toolbarItemClicked(const safari::Window& /*window*/) {}

void SafariExtensionHandler::popoverWillShow(const safari::Window& /*window*/) {}

}  // namespace zavro
