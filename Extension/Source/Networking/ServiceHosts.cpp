#include "Extension/Source/Networking/ServiceHosts.hpp"

#include <mutex>

namespace zavro {
namespace {

// Clients read the hosts from their tasks' threads.
struct Hosts {
    std::mutex mutex;
    std::string web{defaultWebHost};
    std::string forum{defaultForumHost};
};

Hosts& hosts() {
    static Hosts instance;
    return instance;
}

}  // namespace

std::string webHost() {
    std::lock_guard lock(hosts().mutex);
    return hosts().web;
}

void setWebHost(std::string host) {
    std::lock_guard lock(hosts().mutex);
    hosts().web = std::move(host);
}

std::string forumHost() {
    std::lock_guard lock(hosts().mutex);
    return hosts().forum;
}

void setForumHost(std::string host) {
    std::lock_guard lock(hosts().mutex);
    hosts().forum = std::move(host);
}

void resetServiceHosts() {
    std::lock_guard lock(hosts().mutex);
    hosts().web = std::string(defaultWebHost);
    hosts().forum = std::string(defaultForumHost);
}

}  // namespace zavro
