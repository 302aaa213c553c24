#pragma once

#include <string>
#include <string_view>

#include "Demo/Source/Fixtures.hpp"
#include "Demo/Source/Recording.hpp"
#include "Tests/Support/LoopbackServer.hpp"

namespace zavro::demo {

// The video site's answers, from the fixtures' videos:
// - GET /watch?v=<id>: the watch page, which publishes the player key;
// - POST /youtubei/v1/player: the player interface; the web client's
//   answer lists the caption tracks unless the video keeps them for the
//   Android client, whose request must bring the key;
// - GET /api/timedtext?v=<id>&lang=<code>&fmt=<format>: a caption track in
//   ttml, srv3 or json3 (the old XML transcript without fmt); an empty body,
//   as the site gives it, for a track that does not exist.
// `webHost` is the host the caption links name.
testing::Reply answerVideoSite(const Fixtures& fixtures, std::string_view webHost,
                               const ReceivedRequest& request);

// The short-link host: GET /<id> redirects to the watch page.
testing::Reply answerShortLink(std::string_view webHost, const ReceivedRequest& request);

// The document the caption download serves for the track in a format
// ("ttml", "srv3", "json3", or "vtt" as a page's player reports it; anything
// else gives the old XML transcript).
std::string captionDocument(const CaptionTrack& track, std::string_view format);

}  // namespace zavro::demo
