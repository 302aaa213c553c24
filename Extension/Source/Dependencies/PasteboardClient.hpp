#pragma once

#include <asio/awaitable.hpp>

#include <functional>

#include "Platform/Foundation/URL.hpp"

namespace zavro {

// The general pasteboard, for the link of a new lesson.
struct PasteboardClient {
    // Replaces everything on the general pasteboard with the URL's text under
    // the URL type. The work runs on the main thread; returns when the
    // pasteboard holds the URL.
    std::function<asio::awaitable<void>(platform::foundation::URL url)> copyURL;

    static PasteboardClient live();
};

// The dependency key `pasteboardClient`: the live value in every context.
struct PasteboardClientKey {
    using Value = PasteboardClient;
    static PasteboardClient liveValue() { return PasteboardClient::live(); }
};

}  // namespace zavro
