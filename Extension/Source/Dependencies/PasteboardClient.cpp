#include "Extension/Source/Dependencies/PasteboardClient.hpp"

#include <string>
#include <utility>

#include "Platform/AppKit/Pasteboard.hpp"
#include "Platform/Concurrency/MainQueue.hpp"

namespace zavro {

namespace {

asio::awaitable<void> copyURL(platform::foundation::URL url) {
    auto copy = [url = std::move(url)] {
        auto& pasteboard = platform::appkit::Pasteboard::general();
        pasteboard.clearContents();
        pasteboard.setString(url.absoluteString(), platform::appkit::pasteboardTypeURL);
    };
    platform::concurrency::runOnMain(copy);
    co_return;
}

}  // namespace

PasteboardClient PasteboardClient::live() {
    return PasteboardClient{
        .copyURL = [](platform::foundation::URL url) { return zavro::copyURL(std::move(url)); },
    };
}

}  // namespace zavro
