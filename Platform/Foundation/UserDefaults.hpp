#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// The user's settings: a map of keys to values kept in one JSON object file.
//
// Values are strings, Booleans and 64-bit signed integers. The typed getters
// read a value only when it has their type: a key that holds a value of another
// type reads as absent, so a caller's default applies. Values of other JSON
// types found in the file are kept as they are and written back unchanged.
//
// The process holds at most one object per file: `standard()` and `atPath()`
// hand out the object that is already open for that file, so every writer in
// the process goes through one lock. Other processes may write the same file
// at the same time: a write changes its own keys only. Under a lock that the
// processes share (flock on the file's folder) it reads the file as it is,
// applies its change and every change of this process that an earlier save
// could not write, and replaces the file atomically: a temporary file in the
// same folder is written and flushed to disk, then renamed over the file, so
// the file on disk is always either the previous or the new complete version.
// A write that fails removes its temporary file; the temporary files of
// writers that were killed before they finished are removed when the file is
// next loaded.
//
// What the getters read is this process's own view: the file as it was
// loaded, with this process's writes. Another process's writes reach the file
// but not that view (a value shown to the user changes only through what this
// process does); `asStored()` reads the file as it stands, for a value that
// every process must see as the others left it.
//
// A file that cannot be read or parsed (an empty file among them) is renamed
// aside (to "<name>.corrupt-<UTC time>", made private, mode 0600, before it
// moves), a log line says so, and nothing is silently overwritten: the
// set-aside file is kept. Found so when the file is loaded, the defaults
// start empty (`wasSetAsideAtLoad()` says so); found so by a later write or
// `asStored()`, this process's values are written in its place.
//
// Thread safety: every member may be called from any thread.
class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
public:
    class Observation;
    // Called with the key after its value changed (set to another value or
    // removed): inside the call that made the change, on its thread, after the
    // defaults' lock is released (locks the writer holds are still held).
    using ChangeHandler = std::function<void(const std::string& key)>;

    // The user's own defaults: "zavro/UserDefaults.json" in the XDG config
    // folder ($XDG_CONFIG_HOME when it is an absolute path, else ~/.config).
    static std::shared_ptr<UserDefaults> standard();
    static std::filesystem::path standardPath();

    // The defaults kept in the file at `path` (created on the first write).
    static std::shared_ptr<UserDefaults> atPath(const std::filesystem::path& path);

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    bool contains(std::string_view key) const;

    // The file as it stands now, read afresh, with this process's changes
    // that could not be saved yet laid over it. A file that is missing reads
    // as empty; one that cannot be read or parsed is set aside and this
    // process's values take its place (and are what this returns).
    class Stored;
    Stored asStored();

    // Whether the file had to be set aside when this object loaded it.
    bool wasSetAsideAtLoad() const;

    // Each write changes the value at once for every reader in the process and
    // returns whether the file on disk is up to date afterwards. When saving
    // fails (logged, without values), the change stays in memory and every
    // later write tries to save it again.
    bool setString(std::string_view key, std::string value);
    bool setBoolean(std::string_view key, bool value);
    bool setInteger(std::string_view key, std::int64_t value);
    bool remove(std::string_view key);

    // Registers a handler for changes made through this object (that is, by
    // any writer in the process). The observation ends when the returned
    // object is destroyed or cancelled; a handler already running on another
    // thread may still finish, so a handler whose target can go away should
    // hold it weakly.
    [[nodiscard]] Observation observe(ChangeHandler handler);

    // Tests only: runs after the temporary file is complete on disk and before
    // it replaces the file (a test ends the process there to play a crash).
    void setBeforeReplaceHookForTesting(std::function<void(const std::filesystem::path& temporary)> hook);

private:
    struct Token {};

public:
    UserDefaults(Token, std::filesystem::path path);

private:
    struct Values;  // the JSON object, kept out of this header

    template <class T>
    std::optional<T> read(std::string_view key) const;
    template <class T>
    bool write(std::string_view key, std::optional<T> value);
    bool saveLocked();
    void load();
    void removeLeftOverCopiesLocked();
    void setAsideLocked(const std::string& reason, const char* then);
    void notify(const std::string& key);
    void removeObserver(std::uint64_t id);

    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::unique_ptr<Values> values_;
    // Set when an unreadable file could not be set aside: it is then never
    // overwritten, and changes live in memory only.
    bool saveBlocked_ = false;
    // This process's changes not yet in the file: a key's new value, or none
    // for a removal. A save applies them to the file as it stands.
    std::map<std::string, std::unique_ptr<Values>> pending_;
    bool setAsideAtLoad_ = false;
    std::function<void(const std::filesystem::path&)> beforeReplace_;

    mutable std::mutex observersMutex_;
    std::uint64_t nextObserverId_ = 1;
    std::map<std::uint64_t, std::shared_ptr<const ChangeHandler>> observers_;
};

// A look at the file as it stood when `asStored()` read it.
class UserDefaults::Stored {
public:
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    bool contains(std::string_view key) const;

private:
    friend class UserDefaults;
    explicit Stored(std::shared_ptr<const Values> values) : values_(std::move(values)) {}
    std::shared_ptr<const Values> values_;
};

// Keeps a change handler registered for as long as it lives.
class UserDefaults::Observation {
public:
    Observation() = default;
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { cancel(); }

    void cancel();

private:
    friend class UserDefaults;
    Observation(std::weak_ptr<UserDefaults> defaults, std::uint64_t id)
        : defaults_(std::move(defaults)), id_(id) {}

    std::weak_ptr<UserDefaults> defaults_;
    std::uint64_t id_ = 0;
};

}  // namespace platform::foundation
