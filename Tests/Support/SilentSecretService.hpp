#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct _GDBusConnection;

namespace test {

// A session bus of the test's own: a dbus-daemon started for it in a folder
// of its own. While it lives, DBUS_SESSION_BUS_ADDRESS names it, also for the
// processes the test starts; make it before anything in the process connects
// to the session bus (each test runs in a process of its own). `unusable()`
// says why it could not start ("" when it runs).
class PrivateSessionBus {
  public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& unusable() const { return unusable_; }
    const std::string& address() const { return address_; }
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    pid_t daemon_ = -1;
    std::string address_;
    std::optional<std::string> previousAddress_;
    std::string unusable_;
};

// A Secret Service of the test's own, on a private session bus, whose name
// is owned by a connection of this process.
//
// It answers as a keychain would, keeping its items in memory for as long as
// it lives, across the processes that use it (what libsecret asks for a
// lookup, a store and a removal: the service's properties, a plain session,
// a search, the secrets, a new item, an item's removal, an unlock, a lock,
// the default alias). Its one collection may be locked: searches then find
// its items as locked, their secrets are not given, stores and removals are
// refused as locked, and Unlock answers with a prompt the user never answers,
// which ends as `PromptEnd` says once the caller dismisses it.
//
// By default it handles one call at a time, in the order they came, on a
// thread of its own: a call answered late keeps the ones behind it waiting,
// as a busy service would. Working on several calls at once, each call is
// answered when its own time comes, whatever came before it. Or it never
// answers (SilentSecretService).
class StandInSecretService {
  public:
    enum class Answers { asAKeychain, never };
    enum class Calls { oneAtATime, severalAtOnce };
    // How a prompt ends after its caller's Dismiss.
    enum class PromptEnd {
        completed,           // Dismiss is answered, then Completed(dismissed, no objects)
        completedWrongType,  // Dismiss is answered, then Completed whose result is a string
        noCompleted,         // Dismiss is answered; Completed never comes
        dismissNeverAnswered,
    };

    explicit StandInSecretService(Answers answers = Answers::asAKeychain, Calls calls = Calls::oneAtATime);
    explicit StandInSecretService(Calls calls) : StandInSecretService(Answers::asAKeychain, calls) {}
    ~StandInSecretService();
    StandInSecretService(const StandInSecretService&) = delete;
    StandInSecretService& operator=(const StandInSecretService&) = delete;

    const std::string& unusable() const;

    // The next `count` calls of the method `member` ("SearchItems",
    // "CreateItem", "Delete", ...) are answered `delay` after they came; what
    // they do happens then, whether their caller still waits or not.
    void answerLate(const std::string& member, std::chrono::milliseconds delay, int count = 1);
    // The next `count` calls of `member` do what they ask at once, but are
    // answered (confirmed) only `delay` after they came.
    void confirmLate(const std::string& member, std::chrono::milliseconds delay, int count = 1);
    // Every call held back by answerLate or confirmLate does what it asks
    // and is answered now.
    void answerHeldCallsNow();
    // How a refusal reads: a service's error text may hold anything.
    enum class Refusal { plain, echoingTheSecret };
    // The next call of `member` is refused with an error and does nothing;
    // echoing, the error's text holds the secrets the call reads, stores or
    // removes.
    void refuseNext(const std::string& member, Refusal refusal = Refusal::plain);

    // An item as setItems() puts it: locked on its own (the collection
    // unlocked, an Unlock unlocks it without a prompt), or not.
    struct HeldItem {
        std::string secret;
        bool locked = false;
    };
    // Replaces the extension's items under `key` with these, in this order
    // (the order searches find them in).
    void setItems(const std::string& key, const std::vector<HeldItem>& items);
    // How many items under `key` hold `secret`.
    int itemsHolding(const std::string& key, const std::string& secret) const;

    // Locks the collection (a Lock call over the bus does the same, with
    // the prompt's end set last); an Unlock's prompt ends as `end` says.
    void lock(PromptEnd end = PromptEnd::completed);
    void unlock();

    // The "key" attributes of the items it holds (never their secrets).
    std::vector<std::string> keys() const;
    // How many calls of `member` it received.
    int calls(const std::string& member) const;
    // Waits until every call it received has been answered (or dropped);
    // false when `bound` passed first.
    bool waitUntilIdle(std::chrono::milliseconds bound) const;

  private:
    struct Keeper;

    const Answers answers_;
    PrivateSessionBus bus_;
    _GDBusConnection* connection_ = nullptr;
    unsigned filter_ = 0;
    std::shared_ptr<Keeper> keeper_;
    std::string unusable_;
};

// Each way an unlock's prompt may end, named: for tests that run once per way
// (a test's printed parameter is its name).
struct PromptCase {
    const char* name;
    StandInSecretService::PromptEnd end;
};
const std::vector<PromptCase>& promptCases();
void PrintTo(const PromptCase& promptCase, std::ostream* out);

// A Secret Service that owns its name and never answers: its callers wait for
// answers that never come.
class SilentSecretService : public StandInSecretService {
  public:
    SilentSecretService() : StandInSecretService(Answers::never) {}
};

// The real gnome-keyring-daemon (its Secret Service only) on a private
// session bus, with its keyrings in a folder of its own: a login keyring made
// at start with a password the test knows, unlocked, the default collection.
// `unusable()` says why it cannot run (no daemon installed, ...).
class GnomeKeyringOnPrivateBus {
  public:
    GnomeKeyringOnPrivateBus();
    ~GnomeKeyringOnPrivateBus();
    GnomeKeyringOnPrivateBus(const GnomeKeyringOnPrivateBus&) = delete;
    GnomeKeyringOnPrivateBus& operator=(const GnomeKeyringOnPrivateBus&) = delete;

    // Whether gnome-keyring-daemon is on the PATH.
    static bool installed();

    const std::string& unusable() const;

    // Locks the default collection over the bus (Service.Lock), as the
    // user's screen lock would; true when the keyring says it is locked.
    bool lock();
    // Unlocks it with the password, as the user's log-in would.
    bool unlock();
    // Adds the extension's item under `key` to the collection at the D-Bus
    // path `collection` (the default one is ".../collection/login", the
    // in-memory one ".../collection/session"); whether it was made.
    bool addItem(const std::string& collection, const std::string& key, const std::string& secret);
    // The number of items whose attribute "key" is `key`, locked or not;
    // -1 when the keyring did not answer.
    int items(const std::string& key) const;

  private:
    PrivateSessionBus bus_;
    pid_t daemon_ = -1;
    _GDBusConnection* connection_ = nullptr;
    std::string unusable_;
};

}  // namespace test
