#include "Extension/Source/Networking/ServiceHosts.hpp"

#include <mutex>

namespace zavro {
namespace {

// Clients read the hosts from their tasks' threads.
struct Hosts {
    std::mutex mutex;
    std::string web{defaultWebHost};
    std::string forum{defaultForumHost};
    std::string youTubeWeb{defaultYouTubeWebHost};
    std::string youTubeShortLink{defaultYouTubeShortLinkHost};
};

Hosts& hosts() {
    static Hosts instance;
    return instance;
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

void resetServiceHosts() {
    setWebHost(std::string(defaultWebHost));
    setForumHost(std::string(defaultForumHost));
    setYouTubeWebHost(std::string(defaultYouTubeWebHost));
    setYouTubeShortLinkHost(std::string(defaultYouTubeShortLinkHost));
}

}  // namespace zavro
