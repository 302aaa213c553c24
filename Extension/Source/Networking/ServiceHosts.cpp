#include "Extension/Source/Networking/ServiceHosts.hpp"

#include <mutex>

#include "Platform/Foundation/Log.hpp"

namespace zavro {
namespace {

// Read from many threads: the main thread, Safari's, the clients' tasks and
// the background pool.
struct Hosts {
    std::mutex mutex;
    std::string web{defaultWebHost};
    std::string forum{defaultForumHost};
    std::string youTubeWeb{defaultYouTubeWebHost};
    std::string youTubeShortLink{defaultYouTubeShortLinkHost};
};

// Never destroyed: a task may still send a request while the process ends.
Hosts& hosts() {
    static auto* const instance = new Hosts();
    return *instance;
}

std::string read(std::string Hosts::*host) {
    std::lock_guard lock(hosts().mutex);
    return hosts().*host;
}

void write(std::string Hosts::*host, std::string value) {
    std::lock_guard lock(hosts().mutex);
    hosts().*host = std::move(value);
}

}  // namespace

std::string webHost() {
    return read(&Hosts::web);
}
void setWebHost(std::string host) {
    write(&Hosts::web, std::move(host));
}

std::string forumHost() {
    return read(&Hosts::forum);
}
void setForumHost(std::string host) {
    write(&Hosts::forum, std::move(host));
}

std::string youTubeWebHost() {
    return read(&Hosts::youTubeWeb);
}
void setYouTubeWebHost(std::string host) {
    write(&Hosts::youTubeWeb, std::move(host));
}

std::string youTubeShortLinkHost() {
    return read(&Hosts::youTubeShortLink);
}
void setYouTubeShortLinkHost(std::string host) {
    write(&Hosts::youTubeShortLink, std::move(host));
}

std::optional<platform::foundation::URL> webPageURL(std::string_view path) {
    platform::foundation::URLComponents components;
    components.setScheme("https");
    const std::string host = webHost();
    components.setPercentEncodedHost(host);
    components.setPath(path);
    auto url = components.url();
    if (!url || !url->isWebURL()) {
        platform::foundation::writeLog("The web host \"{}\" does not form a valid URL; not opening {}",
                                       host, path);
        return std::nullopt;
    }
    return url;
}

void resetServiceHosts() {
    setWebHost(std::string(defaultWebHost));
    setForumHost(std::string(defaultForumHost));
    setYouTubeWebHost(std::string(defaultYouTubeWebHost));
    setYouTubeShortLinkHost(std::string(defaultYouTubeShortLinkHost));
}

}  // namespace zavro
