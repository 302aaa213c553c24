#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/URL.hpp"

namespace zavro {

// The hosts the extension talks to, settings of the request layer: every
// request and link to the service, and every request to the video site, uses
// them. Host names alone, without scheme or slashes. Tests and the demo keep
// the real names and reach a loopback server through the session's host
// mapping.
inline constexpr std::string_view defaultWebHost = "www.zavro.com";
inline constexpr std::string_view defaultForumHost = "forum.zavro.com";
// The video site: its web host serves the player interface, the watch pages
// and relative caption links; the short-link host only names videos in page
// URLs.
inline constexpr std::string_view defaultYouTubeWebHost = "www.youtube.com";
inline constexpr std::string_view defaultYouTubeShortLinkHost = "youtu.be";

std::string webHost();
void setWebHost(std::string host);

std::string forumHost();
void setForumHost(std::string host);

std::string youTubeWebHost();
void setYouTubeWebHost(std::string host);

std::string youTubeShortLinkHost();
void setYouTubeShortLinkHost(std::string host);

// The service's web page at `path` ("/library/"): https on the web host. None
// when the configured host does not make a web URL with it; that is logged
// (one line naming the page), as nothing can be opened then.
std::optional<platform::foundation::URL> webPageURL(std::string_view path);

// Puts every host back to its default.
void resetServiceHosts();

}  // namespace zavro
