#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::appkit {

// The types under which the pasteboard holds text.
inline constexpr std::string_view pasteboardTypeURL = "public.url";
inline constexpr std::string_view pasteboardTypeString = "public.utf8-plain-text";

// A pasteboard held in memory: one text per type. The change count grows each
// time the contents are cleared, so a reader can tell that what it saw is gone.
class Pasteboard {
  public:
    // The one pasteboard every part of the process copies to.
    static Pasteboard& general();

    Pasteboard() = default;
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    // Removes every type; returns the new change count.
    long clearContents();
    // Puts `text` under `type`, replacing what that type held.
    bool setString(std::string text, std::string_view type);
    std::optional<std::string> stringForType(std::string_view type) const;
    // The types it holds, in the order they were first set.
    std::vector<std::string> types() const;
    long changeCount() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> items_;
    long changeCount_ = 0;
};

}  // namespace platform::appkit
