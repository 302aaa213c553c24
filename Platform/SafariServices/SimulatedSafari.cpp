#include "Platform/SafariServices/SimulatedSafari.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "Platform/AppKit/Window.hpp"
#include "Platform/Concurrency/MainQueue.hpp"

namespace platform::safari {

// --- Latch

struct AnswerLatch::State {
    std::mutex mutex;
    bool released = false;
    std::vector<std::function<void()>> waiting;
};

AnswerLatch::AnswerLatch() : state_(std::make_shared<State>()) {}

void AnswerLatch::release() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->released) return;
        state_->released = true;
        waiting.swap(state_->waiting);
    }
    for (auto& action : waiting) action();
}

void AnswerLatch::whenReleased(std::function<void()> action) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->released) {
            state_->waiting.push_back(std::move(action));
            return;
        }
    }
    action();
}

// --- Receipt

struct CallReceipt::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

CallReceipt::CallReceipt() : state_(std::make_shared<State>()) {}

bool CallReceipt::isDone() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

bool CallReceipt::waitUntilDone(std::chrono::milliseconds bound) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, bound, [&] { return state_->done; });
}

void CallReceipt::markDone() const {
    {
        std::lock_guard lock(state_->mutex);
        state_->done = true;
    }
    state_->changed.notify_all();
}

namespace detail {

namespace {

// A thread that runs posted work one piece at a time, in order.
class SerialThread {
  public:
    ~SerialThread() { stop(); }

    void start() {
        thread_ = std::thread([this] { run(); });
    }

    // Joins the thread and drops what is still queued; `whileWaiting` runs
    // on the calling thread, again and again, until the work under way has
    // ended. Idempotent.
    void stop(const std::function<void()>& whileWaiting = {}) {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(queue_);
        }
        queueChanged_.notify_all();
        idleChanged_.notify_all();
        if (whileWaiting) {
            std::unique_lock lock(mutex_);
            while (running_) {
                lock.unlock();
                whileWaiting();
                lock.lock();
                idleChanged_.wait_for(lock, std::chrono::milliseconds(1), [&] { return !running_; });
            }
        }
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            queue_.push_back(std::move(task));
        }
        queueChanged_.notify_one();
    }

    bool waitUntilIdle(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return idleChanged_.wait_for(lock, bound,
                                     [&] { return stopping_ || (queue_.empty() && !running_); });
    }

    std::thread::id id() const { return thread_.get_id(); }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            queueChanged_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            std::function<void()> task = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
            lock.unlock();
            task();
            task = nullptr;  // what the work held goes before the thread counts as idle
            lock.lock();
            running_ = false;
            idleChanged_.notify_all();
        }
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable queueChanged_;
    std::condition_variable idleChanged_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    bool stopping_ = false;
};

// Unique in the process, so handles of different Safaris never compare equal.
std::uint64_t nextID() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

}  // namespace

// Everything one simulated Safari is. SimulatedSafari stops the threads
// before it lets go of the core, so the core never ends on one of Safari's own.
class SafariCore : public std::enable_shared_from_this<SafariCore> {
  public:
    ~SafariCore() { stop(); }

    // --- Safari's threads

    void start() {
        answers_.start();
        calls_.start();
    }

    // Stops both threads and drops what is still queued. Idempotent.
    void stop() {
        // A call under way may wait for the main thread: its loop runs
        // meanwhile when this is the main thread.
        calls_.stop([] {
            if (concurrency::isMainThread()) concurrency::drainMain();
        });
        answers_.stop();
    }

    void post(std::function<void()> task) { answers_.post(std::move(task)); }

    bool waitUntilIdle(std::chrono::milliseconds bound) { return answers_.waitUntilIdle(bound); }

    std::thread::id threadID() const { return answers_.id(); }
    std::thread::id callThreadID() const { return calls_.id(); }

    // --- Answers

    // Delivers `value` to `completion` on Safari's thread, as the call is
    // scripted to answer.
    template <class Value>
    void answer(SafariCall call, std::function<void(Value)> completion, Value value) {
        {
            std::lock_guard lock(mutex_);
            ++callCounts_[call];
        }
        if (!completion) return;
        std::optional<Answering> answering;
        DelayScheduler scheduler;
        {
            std::lock_guard lock(mutex_);
            if (const auto found = answering_.find(call); found != answering_.end()) {
                answering = found->second;
            }
            scheduler = scheduler_;
        }
        std::function<void()> task = [completion = std::move(completion),
                                      value = std::move(value)] { completion(value); };
        auto postLater = [weak = weak_from_this(), task] {
            if (const auto core = weak.lock()) core->post(task);
        };
        switch (answering ? answering->kind() : Answering::Kind::once) {
            case Answering::Kind::once:
                post(std::move(task));
                break;
            case Answering::Kind::twice:
                post(task);
                post(std::move(task));
                break;
            case Answering::Kind::never:
                break;
            case Answering::Kind::late:
                if (scheduler) scheduler(answering->delay(), std::move(postLater));
                break;
            case Answering::Kind::held:
                answering->latch()->whenReleased(std::move(postLater));
                break;
        }
    }

    void setAnswering(SafariCall call, Answering answering) {
        std::lock_guard lock(mutex_);
        if (answering.kind() == Answering::Kind::late && !scheduler_) {
            throw std::logic_error("a late answer needs a delay scheduler");
        }
        answering_.insert_or_assign(call, std::move(answering));
    }

    void setDelayScheduler(DelayScheduler scheduler) {
        std::lock_guard lock(mutex_);
        scheduler_ = std::move(scheduler);
    }

    // --- The extension's calls

    void getActiveWindow(std::function<void(std::optional<Window>)> completion) {
        std::optional<Window> window;
        {
            std::lock_guard lock(mutex_);
            if (activeWindow_) window = Window(weak_from_this(), *activeWindow_);
        }
        answer(SafariCall::getActiveWindow, std::move(completion), std::move(window));
    }

    void getActiveTab(std::uint64_t windowID, std::function<void(std::optional<Tab>)> completion) {
        std::optional<Tab> tab;
        {
            std::lock_guard lock(mutex_);
            const auto window = windows_.find(windowID);
            if (window != windows_.end() && window->second) {
                tab = Tab(weak_from_this(), *window->second);
            }
        }
        answer(SafariCall::getActiveTab, std::move(completion), std::move(tab));
    }

    void openTab(std::uint64_t windowID, foundation::URL url, bool makeActive,
                 std::function<void(std::optional<Tab>)> completion) {
        std::optional<Tab> tab;
        {
            std::lock_guard lock(mutex_);
            const auto window = windows_.find(windowID);
            if (window != windows_.end()) {
                const std::uint64_t tabID = nextID();
                const std::uint64_t pageID = nextID();
                pages_.insert_or_assign(pageID, PageProperties{std::nullopt, url});
                tabs_.insert_or_assign(tabID, pageID);
                if (makeActive) window->second = tabID;
                tab = Tab(weak_from_this(), tabID);
                openedTabs_.push_back(OpenedTab{Window(weak_from_this(), windowID), std::move(url),
                                                makeActive, *tab});
            }
        }
        answer(SafariCall::openTab, std::move(completion), std::move(tab));
    }

    void getActivePage(std::uint64_t tabID, std::function<void(std::optional<Page>)> completion) {
        std::optional<Page> page;
        {
            std::lock_guard lock(mutex_);
            const auto tab = tabs_.find(tabID);
            if (tab != tabs_.end() && tab->second) page = Page(weak_from_this(), *tab->second);
        }
        answer(SafariCall::getActivePage, std::move(completion), std::move(page));
    }

    void getPageProperties(std::uint64_t pageID,
                           std::function<void(std::optional<PageProperties>)> completion) {
        std::optional<PageProperties> properties;
        {
            std::lock_guard lock(mutex_);
            if (const auto page = pages_.find(pageID); page != pages_.end()) {
                properties = page->second;
            }
        }
        answer(SafariCall::getPageProperties, std::move(completion), std::move(properties));
    }

    void dispatchMessage(std::uint64_t pageID, std::string name, std::optional<UserInfo> userInfo) {
        std::lock_guard lock(mutex_);
        messages_.push_back(DispatchedMessage{Page(weak_from_this(), pageID), std::move(name),
                                              std::move(userInfo)});
    }

    // --- The extension Safari hosts

    void setPrincipalClass(PrincipalClass makeHandler) {
        std::lock_guard lock(mutex_);
        principal_ = std::move(makeHandler);
    }

    // Runs `work` with handler `index` on the call thread. `work` answers
    // whether the call is over; one that ends later marks the receipt itself.
    CallReceipt callHandler(std::size_t index,
                            std::function<bool(ExtensionHandler&, const CallReceipt&)> work) {
        CallReceipt receipt;
        calls_.post([this, index, work = std::move(work), receipt] {
            const auto handler = handlerAt(index);
            if (!handler || work(*handler, receipt)) receipt.markDone();
        });
        return receipt;
    }

    CallReceipt makeHandler() {
        CallReceipt receipt;
        calls_.post([this, receipt] {
            makeOneHandler();
            receipt.markDone();
        });
        return receipt;
    }

    std::size_t handlerCount() const {
        std::lock_guard lock(mutex_);
        return handlers_.size();
    }

    std::shared_ptr<ExtensionHandler> handler(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return index < handlers_.size() ? handlers_[index] : nullptr;
    }

    ToolbarValidationHandler validationRecorder() {
        return [weak = weak_from_this()](bool enabled, std::string badgeText) {
            if (const auto core = weak.lock()) {
                core->recordToolbarValidation(ToolbarValidation{enabled, std::move(badgeText)});
            }
        };
    }

    // Main thread: opens the popover with `controller` for `window`, or
    // closes it when it is open (a second click on the button).
    void togglePopover(const std::shared_ptr<ExtensionViewController>& controller,
                       const Window& window) {
        if (popover_.isShown()) {
            popover_.close();
            return;
        }
        if (!controller) return;
        {
            std::lock_guard lock(mutex_);
            popoverWindow_ = window;
            ++popoverShowings_;
        }
        popover_.setContentViewController(controller);
        popover_.show();
    }

    // What the popover's controller asks: the popover closes on the main
    // thread.
    void dismissPopover() {
        recordPopoverDismissal();
        auto close = [weak = weak_from_this()] {
            if (const auto core = weak.lock()) core->popover_.close();
        };
        if (concurrency::isMainThread()) {
            close();
        } else {
            concurrency::postToMain(std::move(close));
        }
    }

    bool isPopoverShown() const { return popover_.isShown(); }
    std::shared_ptr<ExtensionViewController> popoverController() const {
        return std::static_pointer_cast<ExtensionViewController>(popover_.contentViewController());
    }
    std::optional<Window> popoverWindow() const {
        std::lock_guard lock(mutex_);
        return popoverWindow_;
    }
    int popoverShowings() const {
        std::lock_guard lock(mutex_);
        return popoverShowings_;
    }

    // --- What the test sets up and reads

    Window openWindow() {
        std::lock_guard lock(mutex_);
        const std::uint64_t id = nextID();
        windows_.insert_or_assign(id, std::nullopt);
        activeWindow_ = id;
        return Window(weak_from_this(), id);
    }

    void setActiveWindow(std::optional<std::uint64_t> windowID) {
        std::lock_guard lock(mutex_);
        activeWindow_ = windowID;
    }

    Tab addTab(std::uint64_t windowID, bool makeActive) {
        std::lock_guard lock(mutex_);
        const std::uint64_t id = nextID();
        tabs_.insert_or_assign(id, std::nullopt);
        if (makeActive) windows_[windowID] = id;
        return Tab(weak_from_this(), id);
    }

    Page loadPage(std::uint64_t tabID, std::optional<PageProperties> properties) {
        std::lock_guard lock(mutex_);
        const std::uint64_t id = nextID();
        pages_.insert_or_assign(id, std::move(properties));
        tabs_[tabID] = id;
        return Page(weak_from_this(), id);
    }

    void setPageProperties(std::uint64_t pageID, std::optional<PageProperties> properties) {
        std::lock_guard lock(mutex_);
        pages_[pageID] = std::move(properties);
    }

    bool extensionClassesPresent() const {
        std::lock_guard lock(mutex_);
        return classesPresent_;
    }
    void setExtensionClassesPresent(bool present) {
        std::lock_guard lock(mutex_);
        classesPresent_ = present;
    }

    std::vector<OpenedTab> openedTabs() const {
        std::lock_guard lock(mutex_);
        return openedTabs_;
    }
    std::vector<DispatchedMessage> dispatchedMessages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    void recordToolbarValidation(ToolbarValidation validation) {
        std::lock_guard lock(mutex_);
        validations_.push_back(std::move(validation));
    }
    std::vector<ToolbarValidation> toolbarValidations() const {
        std::lock_guard lock(mutex_);
        return validations_;
    }
    void recordPopoverDismissal() {
        std::lock_guard lock(mutex_);
        ++popoverDismissals_;
    }
    int popoverDismissals() const {
        std::lock_guard lock(mutex_);
        return popoverDismissals_;
    }
    std::size_t callCount(SafariCall call) const {
        std::lock_guard lock(mutex_);
        const auto found = callCounts_.find(call);
        return found == callCounts_.end() ? 0 : found->second;
    }

  private:
    // Call thread: the principal class is called unlocked, as making a
    // handler may wait for the main thread, which may be calling in here.
    std::shared_ptr<ExtensionHandler> makeOneHandler() {
        PrincipalClass principal;
        {
            std::lock_guard lock(mutex_);
            principal = principal_;
        }
        if (!principal) return nullptr;
        auto handler = principal();
        std::lock_guard lock(mutex_);
        handlers_.push_back(handler);
        return handler;
    }

    // Call thread: handler `index`, made (with those before it) when Safari
    // has fewer.
    std::shared_ptr<ExtensionHandler> handlerAt(std::size_t index) {
        for (;;) {
            if (auto existing = handler(index)) return existing;
            if (!makeOneHandler()) return nullptr;
        }
    }

    SerialThread answers_;
    SerialThread calls_;

    // What Safari shows, how it answers and what it recorded.
    mutable std::mutex mutex_;
    std::optional<std::uint64_t> activeWindow_;
    std::map<std::uint64_t, std::optional<std::uint64_t>> windows_;  // window: active tab
    std::map<std::uint64_t, std::optional<std::uint64_t>> tabs_;     // tab: active page
    std::map<std::uint64_t, std::optional<PageProperties>> pages_;
    bool classesPresent_ = true;
    std::map<SafariCall, Answering> answering_;
    DelayScheduler scheduler_;
    std::vector<OpenedTab> openedTabs_;
    std::vector<DispatchedMessage> messages_;
    std::vector<ToolbarValidation> validations_;
    int popoverDismissals_ = 0;
    std::map<SafariCall, std::size_t> callCounts_;
    PrincipalClass principal_;
    std::vector<std::shared_ptr<ExtensionHandler>> handlers_;
    // The popover belongs to the main thread.
    appkit::Popover popover_;
    std::optional<Window> popoverWindow_;
    int popoverShowings_ = 0;
};

}  // namespace detail

namespace {

// The Safari the process runs in; held weakly so that a test's Safari is never
// kept alive by the installation. Never destroyed: a task may still ask Safari
// while the process ends.
foundation::Overridable<std::weak_ptr<detail::SafariCore>>& installation() {
    static auto* const slot = new foundation::Overridable<std::weak_ptr<detail::SafariCore>>();
    return *slot;
}

std::shared_ptr<detail::SafariCore> installedSafari() {
    return installation().get().lock();
}

}  // namespace

// --- The extension's side

void Page::getProperties(std::function<void(std::optional<PageProperties>)> completion) const {
    if (const auto core = core_.lock()) core->getPageProperties(id_, std::move(completion));
}

void Page::dispatchMessageToScript(std::string name, std::optional<UserInfo> userInfo) const {
    if (const auto core = core_.lock()) {
        core->dispatchMessage(id_, std::move(name), std::move(userInfo));
    }
}

void Tab::getActivePage(std::function<void(std::optional<Page>)> completion) const {
    if (const auto core = core_.lock()) core->getActivePage(id_, std::move(completion));
}

void Window::getActiveTab(std::function<void(std::optional<Tab>)> completion) const {
    if (const auto core = core_.lock()) core->getActiveTab(id_, std::move(completion));
}

void Window::openTab(foundation::URL url, bool makeActiveIfPossible,
                     std::function<void(std::optional<Tab>)> completion) const {
    if (const auto core = core_.lock()) {
        core->openTab(id_, std::move(url), makeActiveIfPossible, std::move(completion));
    }
}

bool SafariApplication::extensionClassesPresent() {
    const auto core = installedSafari();
    return core && core->extensionClassesPresent();
}

void SafariApplication::getActiveWindow(std::function<void(std::optional<Window>)> completion) {
    if (const auto core = installedSafari()) core->getActiveWindow(std::move(completion));
}

void SafariApplication::dismissPopover() {
    if (const auto core = installedSafari()) core->dismissPopover();
}

// --- The test's side

SimulatedSafari::SimulatedSafari() : core_(std::make_shared<detail::SafariCore>()) {
    core_->start();
}

SimulatedSafari::~SimulatedSafari() {
    core_->stop();
}

Window SimulatedSafari::openWindow() {
    return core_->openWindow();
}

void SimulatedSafari::setActiveWindow(std::optional<Window> window) {
    core_->setActiveWindow(window ? std::optional(window->id_) : std::nullopt);
}

Tab SimulatedSafari::addTab(const Window& window, bool makeActive) {
    return core_->addTab(window.id_, makeActive);
}

Page SimulatedSafari::loadPage(const Tab& tab, std::optional<PageProperties> properties) {
    return core_->loadPage(tab.id_, std::move(properties));
}

void SimulatedSafari::setPageProperties(const Page& page,
                                        std::optional<PageProperties> properties) {
    core_->setPageProperties(page.id_, std::move(properties));
}

Page SimulatedSafari::showPage(std::optional<PageProperties> properties) {
    return loadPage(addTab(openWindow()), std::move(properties));
}

void SimulatedSafari::setExtensionClassesPresent(bool present) {
    core_->setExtensionClassesPresent(present);
}

void SimulatedSafari::setDelayScheduler(DelayScheduler scheduler) {
    core_->setDelayScheduler(std::move(scheduler));
}

void SimulatedSafari::setAnswering(SafariCall call, Answering answering) {
    core_->setAnswering(call, std::move(answering));
}

std::vector<OpenedTab> SimulatedSafari::openedTabs() const {
    return core_->openedTabs();
}

std::vector<DispatchedMessage> SimulatedSafari::dispatchedMessages() const {
    return core_->dispatchedMessages();
}

ToolbarValidationHandler SimulatedSafari::toolbarValidationHandler() {
    return core_->validationRecorder();
}

std::vector<ToolbarValidation> SimulatedSafari::toolbarValidations() const {
    return core_->toolbarValidations();
}

int SimulatedSafari::popoverDismissals() const {
    return core_->popoverDismissals();
}

std::thread::id SimulatedSafari::threadID() const {
    return core_->threadID();
}

std::thread::id SimulatedSafari::callThreadID() const {
    return core_->callThreadID();
}

std::size_t SimulatedSafari::callCount(SafariCall call) const {
    return core_->callCount(call);
}

void SimulatedSafari::setPrincipalClass(PrincipalClass makeHandler) {
    core_->setPrincipalClass(std::move(makeHandler));
}

CallReceipt SimulatedSafari::makeHandler() {
    return core_->makeHandler();
}

std::size_t SimulatedSafari::handlerCount() const {
    return core_->handlerCount();
}

std::shared_ptr<ExtensionHandler> SimulatedSafari::handler(std::size_t index) const {
    return core_->handler(index);
}

CallReceipt SimulatedSafari::sendMessageFromPage(const Page& page, std::string name,
                                                 std::optional<UserInfo> userInfo,
                                                 std::size_t handler) {
    return core_->callHandler(
        handler, [page, name = std::move(name), userInfo = std::move(userInfo)](
                     ExtensionHandler& extension, const CallReceipt&) {
            extension.messageReceived(name, page, userInfo);
            return true;
        });
}

CallReceipt SimulatedSafari::validateToolbarItem(const Window& window, std::size_t handler) {
    return core_->callHandler(handler, [window, record = core_->validationRecorder()](
                                           ExtensionHandler& extension, const CallReceipt&) {
        extension.validateToolbarItem(window, record);
        return true;
    });
}

CallReceipt SimulatedSafari::clickToolbarItem(const Window& window, std::size_t handler) {
    return core_->callHandler(handler, [window, weak = std::weak_ptr(core_)](
                                           ExtensionHandler& extension, const CallReceipt& receipt) {
        auto controller = extension.popoverViewController();
        extension.popoverWillShow(window);
        concurrency::postToMain([weak, controller = std::move(controller), window, receipt] {
            if (const auto core = weak.lock()) core->togglePopover(controller, window);
            receipt.markDone();
        });
        return false;
    });
}

bool SimulatedSafari::isPopoverShown() const {
    return core_->isPopoverShown();
}

std::optional<Window> SimulatedSafari::popoverWindow() const {
    return core_->popoverWindow();
}

std::shared_ptr<ExtensionViewController> SimulatedSafari::popoverController() const {
    return core_->popoverController();
}

int SimulatedSafari::popoverShowings() const {
    return core_->popoverShowings();
}

bool SimulatedSafari::waitUntilIdle(std::chrono::milliseconds bound) const {
    return core_->waitUntilIdle(bound);
}

ScopedSafari::ScopedSafari(SimulatedSafari& safari) : override_(installation(), safari.core_) {}

}  // namespace platform::safari
