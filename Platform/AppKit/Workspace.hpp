#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/ScopedOverride.hpp"
#include "Platform/Foundation/URL.hpp"

namespace platform::appkit {

// Whether the extension opens this URL: a web page (http or https with a
// host), or the system's own log file (exactly its file URL, logFileURL()).
// Every other URL (another file, a script, another application's scheme) is
// refused.
bool isOpenableURL(const foundation::URL& url);

// Opens URLs with the desktop's default handler. Every workspace refuses a URL
// that isOpenableURL() refuses.
class Workspace {
  public:
    virtual ~Workspace() = default;

    // Whether the URL was handed on to be opened.
    virtual bool openURL(const foundation::URL& url) = 0;

    // The process-wide workspace: the one installed for a test, else the live
    // one.
    static Workspace& shared();
};

// Whether the live workspace starts the desktop's browser; off unless the
// program that embeds the extension switches it on. Any thread.
bool opensURLsInBrowser();
void setOpensURLsInBrowser(bool enabled);

// Hands the URLs it opens to an opener program (xdg-open) started directly
// with the URL as its one argument: no shell ever sees the URL. Does nothing
// while the setting above is off.
class LiveWorkspace final : public Workspace {
  public:
    explicit LiveWorkspace(std::string opener = "xdg-open") : opener_(std::move(opener)) {}
    bool openURL(const foundation::URL& url) override;

  private:
    std::string opener_;
};

// Records the URLs it would open and opens nothing. Any thread.
class RecordingWorkspace final : public Workspace {
  public:
    bool openURL(const foundation::URL& url) override;
    std::vector<foundation::URL> openedURLs() const;

  private:
    mutable std::mutex mutex_;
    std::vector<foundation::URL> opened_;
};

// Makes a workspace the shared one for its lifetime; the previous one comes
// back afterwards.
class ScopedWorkspace {
  public:
    explicit ScopedWorkspace(Workspace& workspace);

  private:
    foundation::ScopedOverride<Workspace*> override_;
};

}  // namespace platform::appkit
