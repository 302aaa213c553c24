#pragma once

#include <string>
#include <string_view>

namespace zavro {

// The service's hosts, settings of the request layer: every request and link
// to the service uses them. Host names alone, without scheme or slashes. Tests
// and the demo keep the real names and reach a loopback server through the
// session's host mapping.
inline constexpr std::string_view defaultWebHost = "www.zavro.com";
inline constexpr std::string_view defaultForumHost = "forum.zavro.com";

std::string webHost();
void setWebHost(std::string host);

std::string forumHost();
void setForumHost(std::string host);

// Puts both hosts back to their defaults.
void resetServiceHosts();

}  // namespace zavro
