#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zavro::demo {

// What the stand-in knows about the user and the video site: small,
// plausible data that the demo and the end-to-end tests show.

// A language the user studies on the service (one of the user's contexts).
struct Language {
    std::string code;
    std::string title;
};

// A course of the user's library in one language.
struct Course {
    std::int64_t id = 0;
    std::string language;
    std::string title;
};

struct Tag {
    std::int64_t id = 0;
    std::string title;
};

// One caption line of a video, with its times in milliseconds.
struct Cue {
    int startMs = 0;
    int durationMs = 0;
    std::string text;
};

struct CaptionTrack {
    std::string languageCode;  // as the video site files it ("es", "iw", "zh-Hans")
    std::string name;          // the track's display name
    bool automatic = false;    // speech recognition rather than an uploaded track
    std::vector<Cue> cues;

    // The cue texts, one per line.
    std::string text() const;
};

struct Video {
    std::string id;  // the video site's 11-character id
    std::string title;
    std::string author;
    int lengthSeconds = 0;
    // No tracks: a video without captions.
    std::vector<CaptionTrack> captions;
    // False: the web player's answer lists no tracks (it asks the viewer to
    // sign in), so only the Android client's answer gives them.
    bool webPlayerListsCaptions = true;

    const CaptionTrack* track(std::string_view languageCode) const;
};

struct Fixtures {
    std::vector<Language> languages;
    // The languages of another user, who signs in with a token of their own
    // (see StandInOptions::otherUserToken).
    std::vector<Language> otherUserLanguages;
    std::vector<Course> courses;
    std::vector<Tag> tags;
    std::vector<Video> videos;
    // The player interface key that the watch pages publish (a public value
    // of the video site, no secret).
    std::string playerKey;

    const Video* video(std::string_view id) const;
    const Language* language(std::string_view code) const;

    // Spanish, French and German (English and Portuguese for the other
    // user); a few courses in each of the first three, a few tags, and
    // three videos: Spanish captions for the web player, French captions for
    // the Android client only, and one without captions.
    static Fixtures demo();

    static constexpr std::string_view videoWithCaptions = "Kc8mQ2zWf3E";
    static constexpr std::string_view videoWithAndroidCaptions = "P4nR7tLx0bA";
    static constexpr std::string_view videoWithoutCaptions = "Zq1vY6uHs9D";
};

}  // namespace zavro::demo
