#include "Demo/Source/Fixtures.hpp"

namespace zavro::demo {

std::string CaptionTrack::text() const {
    std::string text;
    for (const auto& cue : cues) {
        if (!text.empty()) text += '\n';
        text += cue.text;
    }
    return text;
}

const CaptionTrack* Video::track(std::string_view languageCode) const {
    for (const auto& track : captions) {
        if (track.languageCode == languageCode) return &track;
    }
    return nullptr;
}

const Video* Fixtures::video(std::string_view id) const {
    for (const auto& video : videos) {
        if (video.id == id) return &video;
    }
    return nullptr;
}

const Language* Fixtures::language(std::string_view code) const {
    for (const auto& language : languages) {
        if (language.code == code) return &language;
    }
    return nullptr;
}

Fixtures Fixtures::demo() {
    Fixtures fixtures;
    fixtures.languages = {{"es", "Spanish"}, {"fr", "French"}, {"de", "German"}};
    fixtures.otherUserLanguages = {{"en", "English"}, {"pt", "Portuguese"}};
    fixtures.courses = {
        {101, "es", "Noticias de la semana"}, {102, "es", "Viajes por España"},
        {103, "es", "Cocina casera"},         {201, "fr", "Actualités"},
        {202, "fr", "Podcasts du matin"},     {301, "de", "Nachrichten"},
    };
    fixtures.tags = {{1, "news"},    {2, "travel"},  {3, "food"},
                     {4, "grammar"}, {5, "podcast"}, {6, "beginner"}};
    fixtures.videos = {
        Video{
            .id = std::string(videoWithCaptions),
            .title = "Un café en Madrid",
            .author = "Zavro Demo",
            .lengthSeconds = 9,
            .captions =
                {
                    CaptionTrack{"es",
                                 "Spanish",
                                 false,
                                 {{0, 2500, "Buenos días, ¿qué le pongo?"},
                                  {2500, 3000, "Un café con leche, por favor."},
                                  {5500, 3500, "¡Marchando! Son dos euros."}}},
                    CaptionTrack{"en",
                                 "English",
                                 false,
                                 {{0, 2500, "Good morning, what can I get you?"},
                                  {2500, 3000, "A white coffee, please."},
                                  {5500, 3500, "Coming right up! That's two euros."}}},
                },
            .webPlayerListsCaptions = true,
        },
        Video{
            .id = std::string(videoWithAndroidCaptions),
            .title = "Le marché du dimanche",
            .author = "Zavro Demo",
            .lengthSeconds = 7,
            .captions = {CaptionTrack{"fr",
                                      "French (auto-generated)",
                                      true,
                                      {{0, 3000, "Le dimanche, on va au marché."},
                                       {3000, 4000, "Les fraises sont belles cette semaine."}}}},
            .webPlayerListsCaptions = false,
        },
        Video{
            .id = std::string(videoWithoutCaptions),
            .title = "Ein stiller Spaziergang",
            .author = "Zavro Demo",
            .lengthSeconds = 30,
            .captions = {},
            .webPlayerListsCaptions = true,
        },
    };
    fixtures.playerKey = "AIzaSyDemo-Player_Key0123456789abcdef";
    return fixtures;
}

}  // namespace zavro::demo
