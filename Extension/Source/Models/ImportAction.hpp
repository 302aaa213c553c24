#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace zavro {

// The origin of an import; the extension's imports come from Safari. Values
// order by case.
class ImportAction {
  public:
    enum Case { extension, feed, importPage, safari };

    constexpr ImportAction(Case value) : case_(value) {}

    static constexpr std::optional<ImportAction> fromRawValue(std::string_view rawValue) {
        for (const auto action : {extension, feed, importPage, safari}) {
            if (ImportAction(action).rawValue() == rawValue) return action;
        }
        return std::nullopt;
    }

    constexpr Case value() const { return case_; }
    constexpr std::string_view rawValue() const {
        switch (case_) {
            case extension:
                return "iOS";
            case feed:
                return "Feed iOS";
            case importPage:
                return "Import Page iOS";
            case safari:
                return "Safari";
        }
        return {};
    }

    constexpr auto operator<=>(const ImportAction&) const = default;

  private:
    Case case_;
};

}  // namespace zavro

template <>
struct std::hash<zavro::ImportAction> {
    std::size_t operator()(const zavro::ImportAction& action) const noexcept {
        return std::hash<std::string_view>{}(action.rawValue());
    }
};
