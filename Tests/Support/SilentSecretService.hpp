#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

struct _GDBusConnection;

namespace test {

// A Secret Service that never answers: a session bus of its own (a
// dbus-daemon started for it) on which the service's name is owned by a
// connection that drops every call it receives. While it lives,
// DBUS_SESSION_BUS_ADDRESS names that bus; make it before anything in the
// process connects to the session bus (each test runs in a process of its
// own). `unusable()` says why it could not start ("" when it runs).
class SilentSecretService {
  public:
    SilentSecretService();
    ~SilentSecretService();
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;

    const std::string& unusable() const { return unusable_; }

  private:
    void start();

    std::filesystem::path folder_;
    pid_t daemon_ = -1;
    _GDBusConnection* connection_ = nullptr;
    std::optional<std::string> previousAddress_;
    std::string unusable_;
};

}  // namespace test
