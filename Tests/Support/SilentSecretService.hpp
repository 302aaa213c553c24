#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _GDBusConnection;

namespace test {

// A Secret Service of the test's own: a session bus of its own (a
// dbus-daemon started for it) on which the service's name is owned by a
// connection of this process. While it lives, DBUS_SESSION_BUS_ADDRESS names
// that bus, also for the processes the test starts; make it before anything
// in the process connects to the session bus (each test runs in a process of
// its own). `unusable()` says why it could not start ("" when it runs).
//
// It answers as a keychain would, keeping its items in memory for as long as
// it lives, across the processes that use it (what libsecret asks for a
// lookup, a store and a removal: the service's properties, a plain session,
// a search, the secrets, a new item, an item's removal). It handles one call
// at a time, in the order they came, on a thread of its own: a call answered
// late keeps the ones behind it waiting, as a busy service would. Or it never
// answers (SilentSecretService).
class StandInSecretService {
  public:
    enum class Answers { asAKeychain, never };

    explicit StandInSecretService(Answers answers = Answers::asAKeychain);
    ~StandInSecretService();
    StandInSecretService(const StandInSecretService&) = delete;
    StandInSecretService& operator=(const StandInSecretService&) = delete;

    const std::string& unusable() const { return unusable_; }

    // The next `count` calls of the method `member` ("SearchItems",
    // "CreateItem", "Delete", ...) are answered `delay` after they came; what
    // they do happens then, whether their caller still waits or not.
    void answerLate(const std::string& member, std::chrono::milliseconds delay, int count = 1);
    // The next call of `member` is refused with an error and does nothing.
    void refuseNext(const std::string& member);

    // The "key" attributes of the items it holds (never their secrets).
    std::vector<std::string> keys() const;
    // How many calls of `member` it received.
    int calls(const std::string& member) const;
    // Waits until every call it received has been answered; false when
    // `bound` passed first.
    bool waitUntilIdle(std::chrono::milliseconds bound) const;

  private:
    struct Keeper;

    void start();

    const Answers answers_;
    std::filesystem::path folder_;
    pid_t daemon_ = -1;
    _GDBusConnection* connection_ = nullptr;
    unsigned filter_ = 0;
    std::shared_ptr<Keeper> keeper_;
    std::optional<std::string> previousAddress_;
    std::string unusable_;
};

// A Secret Service that owns its name and never answers: its callers wait for
// answers that never come.
class SilentSecretService : public StandInSecretService {
  public:
    SilentSecretService() : StandInSecretService(Answers::never) {}
};

}  // namespace test
