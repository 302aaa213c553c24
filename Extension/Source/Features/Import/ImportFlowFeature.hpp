#pragma once

// One lesson import and its outcome: runs the import, opens or copies the new
// lesson, and presents a failure with its help link.

#include <optional>
#include <string>
#include <variant>

#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Dependencies/PasteboardClient.hpp"
#include "Extension/Source/Dependencies/SafariClient.hpp"
#include "Extension/Source/Models/ImportFailurePresentation.hpp"
#include "Extension/Source/Models/LessonImport.hpp"
#include "Extension/Source/Models/LessonImportError.hpp"
#include "Extension/Source/Models/Loadable.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Platform/Store/Effect.hpp"
#include "Platform/Store/Shared.hpp"
#include "Platform/Store/Tracked.hpp"

namespace zavro {

struct ImportFlowFeature {
    struct State {
        // Where the import stands: preparing (the form), loading, loaded with
        // the new lesson's address, failed with the error. Observers hear of
        // a change of case or of loaded address only: a failure over a
        // failure stores the new error silently.
        platform::store::Tracked<Loadable<platform::foundation::URL>> importedLessonURL;
        // From an automatic opening of the new lesson until the success view
        // has closed the popover.
        platform::store::Tracked<bool> shouldDismissPopover = false;
        // Read only; the same stored values as the form's.
        platform::store::Shared<bool> autoOpenLesson{
            platform::store::UserDefaultsStorage{"appAutoOpenLesson"}, true};
        platform::store::Shared<std::string> language{
            platform::store::UserDefaultsStorage{"appLanguage"}, ""};

        // The failure view's message and link; none unless the import failed
        // with an error.
        std::optional<ImportFailurePresentation> importFailurePresentation() const;

        bool operator==(const State&) const = default;
    };

    // What the import ended with: the new lesson's address, or the failure.
    using ImportResult = std::variant<platform::foundation::URL, LessonImportError>;

    struct importRequested {
        LessonImport lesson;
        bool operator==(const importRequested&) const = default;
    };
    struct _lessonImported {
        ImportResult result;
        bool operator==(const _lessonImported&) const = default;
    };
    struct importSuccessViewDidAppear {
        bool operator==(const importSuccessViewDidAppear&) const = default;
    };
    struct importSuccessPopoverDismissed {
        bool operator==(const importSuccessPopoverDismissed&) const = default;
    };
    struct tryAgainButtonTapped {
        bool operator==(const tryAgainButtonTapped&) const = default;
    };
    struct openLessonButtonTapped {
        bool operator==(const openLessonButtonTapped&) const = default;
    };
    struct copyLessonURLButtonTapped {
        bool operator==(const copyLessonURLButtonTapped&) const = default;
    };
    struct importAnotherButtonTapped {
        bool operator==(const importAnotherButtonTapped&) const = default;
    };
    struct importFailureHelpTapped {
        bool operator==(const importFailureHelpTapped&) const = default;
    };

    struct Action : std::variant<importRequested, _lessonImported, importSuccessViewDidAppear,
                                 importSuccessPopoverDismissed, tryAgainButtonTapped,
                                 openLessonButtonTapped, copyLessonURLButtonTapped,
                                 importAnotherButtonTapped, importFailureHelpTapped> {
        using variant::variant;
    };

    enum class CancelID {
        // Every import under way: a second import runs beside the first, so
        // none cancels another; log-out cancels them all.
        lessonImport,
    };

    // The failure text of an answer whose lesson address is not a web URL.
    static constexpr std::string_view invalidLessonURLText = "Server returned invalid lesson URL";
    // The failure view's texts for a video without captions.
    static constexpr std::string_view noCaptionsMessage =
        "It looks like no captions exist for this video.\nStill want to import this video?\n";
    static constexpr std::string_view noCaptionsLinkTitle = "Follow these steps";
    static constexpr std::string_view noCaptionsArticlePath =
        "/t/how-to-import-youtube-videos-without-captions/641794";

    // The forum article on importing videos without captions, on the forum
    // host; none when the host does not make a URL.
    static std::optional<platform::foundation::URL> noCaptionsArticleURL();

    // The new lesson's address in an import answer: a URL with the scheme
    // http or https and a host; none for anything else.
    static std::optional<platform::foundation::URL> lessonURL(const std::string& text);

    platform::store::Dependency<ImportClientKey> importClient;
    platform::store::Dependency<SafariClientKey> safariClient;
    platform::store::Dependency<PasteboardClientKey> pasteboardClient;

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;
};

}  // namespace zavro
