#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AppKit/Control.hpp"
#include "Platform/Foundation/URL.hpp"

namespace platform::appkit {

// Shows the path of a file and lets the user choose another (through an open
// panel or by dropping a file on it), of the allowed types only.
class PathControl : public Control {
  public:
    std::string_view className() const override { return "NSPathControl"; }

    const std::optional<foundation::URL>& url() const { return url_; }
    void setURL(std::optional<foundation::URL> url) { url_ = std::move(url); }

    // Name extensions of the files the user may choose; empty allows every
    // file.
    const std::vector<std::string>& allowedTypes() const { return allowedTypes_; }
    void setAllowedTypes(std::vector<std::string> types) { allowedTypes_ = std::move(types); }

    // --- The user's gesture

    // Chooses the file at `url`: a file of an allowed type becomes the URL
    // and the action fires; another is refused.
    bool userChooseFile(const foundation::URL& url);

  private:
    std::optional<foundation::URL> url_;
    std::vector<std::string> allowedTypes_;
};

// Shows that work is going on: a spinning wheel (or a bar) that animates from
// startAnimation to stopAnimation.
class ProgressIndicator : public View {
  public:
    enum class Style { bar, spinning };

    std::string_view className() const override { return "NSProgressIndicator"; }

    Style style() const { return style_; }
    void setStyle(Style style) { style_ = style; }
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate) { indeterminate_ = indeterminate; }
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool displayed) { displayedWhenStopped_ = displayed; }

    void startAnimation(foundation::Object* sender);
    void stopAnimation(foundation::Object* sender);
    bool isAnimating() const { return animating_; }
    // How many times an animation was started.
    int startCount() const { return starts_; }

  private:
    Style style_ = Style::spinning;
    bool indeterminate_ = true;
    bool displayedWhenStopped_ = false;
    bool animating_ = false;
    int starts_ = 0;
};

}  // namespace platform::appkit
