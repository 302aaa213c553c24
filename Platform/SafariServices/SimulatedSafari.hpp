#pragma once

// A Safari for tests and the demo: the windows, tabs and pages it shows are
// set up by the test; it answers the extension's calls on a thread of its own,
// as scripted; and it records what the extension asked of it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/ScopedOverride.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/SafariServices/ExtensionHandler.hpp"
#include "Platform/SafariServices/Safari.hpp"

namespace platform::safari {

// The calls of Safari that answer through a completion.
enum class SafariCall { getActiveWindow, getActiveTab, getActivePage, getPageProperties, openTab };

// Holds back answers until the test releases it; answers given after the
// release go out at once. A copy refers to the same latch. Any thread.
class AnswerLatch {
  public:
    AnswerLatch();
    void release();
    // Runs `action` on release (at once when already released).
    void whenReleased(std::function<void()> action) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// How Safari answers one kind of call.
class Answering {
  public:
    enum class Kind { once, twice, never, late, held };

    static Answering once() { return Answering(Kind::once); }
    static Answering twice() { return Answering(Kind::twice); }
    static Answering never() { return Answering(Kind::never); }
    // After `delay` on the clock behind the Safari's delay scheduler.
    static Answering late(std::chrono::nanoseconds delay) {
        Answering answering(Kind::late);
        answering.delay_ = delay;
        return answering;
    }
    // When `latch` is released.
    static Answering heldBy(AnswerLatch latch) {
        Answering answering(Kind::held);
        answering.latch_ = std::move(latch);
        return answering;
    }

    Kind kind() const { return kind_; }
    std::chrono::nanoseconds delay() const { return delay_; }
    const std::optional<AnswerLatch>& latch() const { return latch_; }

  private:
    explicit Answering(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::chrono::nanoseconds delay_{0};
    std::optional<AnswerLatch> latch_;
};

// Runs `due` once `delay` has passed on the test's clock. Safari keeps no time
// of its own: late answers follow whatever clock the test moves. Called on the
// thread that made the call being answered.
using DelayScheduler =
    std::function<void(std::chrono::nanoseconds delay, std::function<void()> due)>;

struct OpenedTab {
    Window window;
    foundation::URL url;
    bool makeActiveIfPossible;
    Tab tab;
};

struct DispatchedMessage {
    Page page;
    std::string name;
    std::optional<UserInfo> userInfo;
};

struct ToolbarValidation {
    bool enabled;
    std::string badgeText;

    bool operator==(const ToolbarValidation&) const = default;
};

// Tells when one of Safari's calls into the extension has returned. A copy
// refers to the same call. Any thread.
class CallReceipt {
  public:
    CallReceipt();
    bool isDone() const;
    // Blocks, at most `bound`, until the call has returned. A call whose work
    // needs the main thread returns only while the main loop runs: on the main
    // thread, wait with runMainUntil(isDone) instead.
    bool waitUntilDone(std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

  private:
    friend class detail::SafariCore;
    friend class SimulatedSafari;
    void markDone() const;

    struct State;
    std::shared_ptr<State> state_;
};

// Makes one instance of the extension's principal class.
using PrincipalClass = std::function<std::shared_ptr<ExtensionHandler>()>;

class SimulatedSafari {
  public:
    // Starts Safari's two threads. No window is open; the extension classes are
    // present; every call answers once.
    SimulatedSafari();
    // Stops Safari's threads; answers and calls still pending are dropped.
    // A call under way is waited for (on the main thread, running the main
    // loop meanwhile). Not on Safari's own threads.
    ~SimulatedSafari();
    SimulatedSafari(const SimulatedSafari&) = delete;
    SimulatedSafari& operator=(const SimulatedSafari&) = delete;

    // --- What Safari shows. Any thread.

    // A new window without tabs; it becomes the active window.
    Window openWindow();
    // Makes `window` the front window; none means no window is open.
    void setActiveWindow(std::optional<Window> window);
    // A new tab without a page.
    Tab addTab(const Window& window, bool makeActive = true);
    // The page the tab now shows, with these properties (none: the page has
    // no properties to give).
    Page loadPage(const Tab& tab, std::optional<PageProperties> properties);
    void setPageProperties(const Page& page, std::optional<PageProperties> properties);
    // A new active window whose active tab shows a page with `properties`.
    Page showPage(std::optional<PageProperties> properties);

    void setExtensionClassesPresent(bool present);

    // --- How Safari answers. Any thread.

    void setDelayScheduler(DelayScheduler scheduler);
    // Applies to the calls of that kind made from now on. Throws
    // std::logic_error for a late answer without a delay scheduler.
    void setAnswering(SafariCall call, Answering answering);

    // --- What the extension asked. Any thread.

    // How many calls of that kind the extension made.
    std::size_t callCount(SafariCall call) const;
    std::vector<OpenedTab> openedTabs() const;
    std::vector<DispatchedMessage> dispatchedMessages() const;
    // The handler Safari passes when it validates the toolbar button; each
    // call is recorded.
    ToolbarValidationHandler toolbarValidationHandler();
    std::vector<ToolbarValidation> toolbarValidations() const;
    // How many times the popover's controller asked Safari to close it.
    int popoverDismissals() const;

    // --- The extension Safari hosts. Safari calls it on a thread of its own,
    // --- not the one that answers the extension's calls, one call at a time
    // --- in the order the test makes them; each returns at once. A handler
    // --- is named by its index in the order Safari made the handlers; Safari
    // --- makes handlers up to the index named when it has fewer.

    void setPrincipalClass(PrincipalClass makeHandler);
    // Safari makes one more handler.
    CallReceipt makeHandler();
    std::size_t handlerCount() const;
    std::shared_ptr<ExtensionHandler> handler(std::size_t index) const;

    // The extension's script in `page` sends a message.
    CallReceipt sendMessageFromPage(const Page& page, std::string name,
                                    std::optional<UserInfo> userInfo, std::size_t handler = 0);
    // Safari validates the toolbar button in `window`; the answers are
    // recorded (toolbarValidations()).
    CallReceipt validateToolbarItem(const Window& window, std::size_t handler = 0);
    // The user clicks the toolbar button in `window`: Safari asks for the
    // popover's controller, tells the handler that the popover will show,
    // and opens it on the main thread (the receipt is done once it is open).
    CallReceipt clickToolbarItem(const Window& window, std::size_t handler = 0);

    // --- The popover. Main thread.

    bool isPopoverShown() const;
    // The window it was last opened for.
    std::optional<Window> popoverWindow() const;
    // The controller it shows (or showed last).
    std::shared_ptr<ExtensionViewController> popoverController() const;
    int popoverShowings() const;

    // --- Synchronisation.

    // The thread that answers the extension's calls.
    std::thread::id threadID() const;
    // The thread that calls the extension.
    std::thread::id callThreadID() const;
    // Waits, at most `bound`, until Safari's answering thread has run every
    // answer that is due and has nothing left to do (held and late answers
    // are not due). False when the bound ran out.
    bool waitUntilIdle(std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

  private:
    friend class ScopedSafari;
    std::shared_ptr<detail::SafariCore> core_;
};

// Makes a simulated Safari the one the process runs in (what
// SafariApplication answers for) for its lifetime; the previous one comes back
// afterwards.
class ScopedSafari {
  public:
    explicit ScopedSafari(SimulatedSafari& safari);

  private:
    foundation::ScopedOverride<std::weak_ptr<detail::SafariCore>> override_;
};

}  // namespace platform::safari
