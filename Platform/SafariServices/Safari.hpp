#pragma once

// Safari as the extension sees it: the application, its windows, their tabs
// and the pages they show. Windows, tabs and pages are handles: a copy refers
// to the same object, and a handle that outlives its Safari is harmless (its
// calls are then never answered).
//
// Every call that takes a completion returns at once. The completion runs
// later on Safari's own thread, never on the caller's, and Safari decides when:
// usually once, but possibly late, twice or never. Callers bound their waits.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Foundation/URL.hpp"
#include "Platform/Foundation/Value.hpp"

namespace platform::safari {

// The dictionary that travels with a message between the extension and its
// page script.
using UserInfo = foundation::Value::Map;

struct PageProperties {
    std::optional<std::string> title;
    std::optional<foundation::URL> url;

    bool operator==(const PageProperties&) const = default;
};

namespace detail {

class SafariCore;

// What a window, a tab and a page share: the Safari they belong to, held
// weakly, and their identity, unique in the process.
template <class Object>
class SafariHandle {
  public:
    friend bool operator==(const Object& a, const Object& b) { return a.id_ == b.id_; }

  protected:
    SafariHandle(std::weak_ptr<SafariCore> core, std::uint64_t id)
        : core_(std::move(core)), id_(id) {}

    std::weak_ptr<SafariCore> core_;
    std::uint64_t id_;
};

}  // namespace detail

class Page : public detail::SafariHandle<Page> {
  public:
    // Answers with the page's properties, or none.
    void getProperties(std::function<void(std::optional<PageProperties>)> completion) const;
    // Hands the named message to the extension's script in the page.
    void dispatchMessageToScript(std::string name,
                                 std::optional<UserInfo> userInfo = std::nullopt) const;

  private:
    friend class detail::SafariCore;
    friend class SimulatedSafari;
    using SafariHandle::SafariHandle;
};

class Tab : public detail::SafariHandle<Tab> {
  public:
    // Answers with the page the tab shows, or none.
    void getActivePage(std::function<void(std::optional<Page>)> completion) const;

  private:
    friend class detail::SafariCore;
    friend class SimulatedSafari;
    using SafariHandle::SafariHandle;
};

class Window : public detail::SafariHandle<Window> {
  public:
    // Answers with the window's active tab, or none.
    void getActiveTab(std::function<void(std::optional<Tab>)> completion) const;
    // Opens `url` in a new tab of this window, the window's active tab when
    // `makeActiveIfPossible`; answers with the new tab.
    void openTab(foundation::URL url, bool makeActiveIfPossible,
                 std::function<void(std::optional<Tab>)> completion = {}) const;

  private:
    friend class detail::SafariCore;
    friend class SimulatedSafari;
    using SafariHandle::SafariHandle;
};

// What the extension's toolbar button handler answers when Safari validates
// the button: whether it is enabled, and the badge text ("" for none).
using ToolbarValidationHandler = std::function<void(bool enabled, std::string badgeText)>;

// The Safari the process runs in. Without one (a process that is no Safari
// extension) the extension classes are absent and nothing answers.
class SafariApplication {
  public:
    // Whether Safari's extension classes exist in this process.
    static bool extensionClassesPresent();
    // Answers with the front window, or none.
    static void getActiveWindow(std::function<void(std::optional<Window>)> completion);
    // Closes the extension's popover (what its controller asks of Safari).
    static void dismissPopover();
};

}  // namespace platform::safari
