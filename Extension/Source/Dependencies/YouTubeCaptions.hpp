#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Extension/Source/Dependencies/YouTubeVideoData.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace zavro {

// Fetches, for the URL of a video page and a lesson language, the video's
// caption track in that language with its title and thumbnail. The player
// interface is asked as the web player asks it (WEB); when anything in that
// attempt fails, the whole attempt is repeated as the Android app makes it
// (ANDROID), with a key read from the video's watch page. Of the chosen track
// the first of the formats ttml, srv3 and json3 that gives text is taken.
// Each step is logged.
//
// Blocking. Each player request and each watch-page request runs on a new
// ephemeral session; `session` serves the caption downloads only.
//
// Throws `LessonImportError::noYouTubeCaptions()` when the URL names no video
// or no captions can be had from either client; a `URLError` (badURL), before
// any request, for a video id that cannot be put into a watch-page URL;
// otherwise the error of the ANDROID attempt, unchanged.
YouTubeVideoData getYouTubeData(std::string_view url, std::string_view language,
                                platform::foundation::URLSession& session);

// The same, with the caption downloads on a new ephemeral session of their
// own: what one import needs.
YouTubeVideoData getYouTubeData(std::string_view url, std::string_view language);

// --- The steps, for tests and measurements.

// "https://" and the video site's web host.
std::string youTubeWebOrigin();

// The video id in a page URL: the text after the last of the short-link host
// and "/", "v/", "e/", "u/<word>/", "embed/", "v=" or "shorts/", up to "#",
// "&" or "?". It may be empty; none when the URL holds none of them.
std::optional<std::string> youTubeVideoId(std::string_view url);

// The caption track of a player answer for a lesson language: the first
// track whose language code is one of the language's caption codes, else the
// first whose code's first "-"-separated piece is one; an absent value when
// none fits.
platform::foundation::JSONValue captionTrack(const platform::foundation::JSONValue& playerAnswer,
                                             std::string_view language);

// The player interface key of a watch page ("INNERTUBE_API_KEY"), the first
// one given in the page.
std::optional<std::string> youTubeAPIKey(std::string_view watchPage);

}  // namespace zavro
