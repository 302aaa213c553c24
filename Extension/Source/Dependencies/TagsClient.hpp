#pragma once

#include <asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zavro {

// The lesson-tag search on the service.
struct TagsClient {
    // The titles of the user's lesson tags that match the query, in the
    // answer's order; absent when the search fails. Never throws.
    std::function<asio::awaitable<std::optional<std::vector<std::string>>>(std::string query)>
        fetchTags;

    // Asks the service's lesson-tags call with the user's token. Previews and
    // tests use it too.
    static TagsClient liveValue();
};

// The dependency key `tagsClient`.
struct TagsClientKey {
    using Value = TagsClient;
    static TagsClient liveValue() { return TagsClient::liveValue(); }
};

}  // namespace zavro
