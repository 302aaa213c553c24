#include "Platform/Foundation/UserDefaults.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileDescriptor.hpp"
#include "Platform/Foundation/Log.hpp"

namespace platform::foundation {

namespace fs = std::filesystem;
using nlohmann::json;

struct UserDefaults::Values {
    json object = json::object();
};

namespace {

std::string errnoText(int error) { return std::strerror(error); }

// The open objects, one per file. Expired entries are pruned on lookup.
std::mutex registryMutex;
std::map<fs::path, std::weak_ptr<UserDefaults>>& registry() {
    static auto* objects = new std::map<fs::path, std::weak_ptr<UserDefaults>>();
    return *objects;
}

fs::path normalized(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::weakly_canonical(path, ec);
    if (ec) result = fs::absolute(path, ec).lexically_normal();
    return result.empty() ? path : result;
}

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return fs::temp_directory_path();
}

std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Reads the whole file. Returns nullopt with errno-style `error` set when the
// file cannot be read; ENOENT or ENOTDIR mean there is no file yet.
std::optional<std::string> readFile(const fs::path& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

// Flushes a folder's entries, so that a rename inside it survives a crash.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A writer's temporary copy is named "<file>.tmp-<pid>-XXXXXX", so that a
// later load can tell a copy of a writer that still runs (left alone: it is
// about to be renamed over the file) from one of a writer that was killed.
std::string temporaryPrefix(const fs::path& file) { return file.filename().string() + ".tmp-"; }

// Makes the writer's temporary copy, "<stem>" and six random letters or
// digits, as mkostemp would: a new file (O_EXCL), for the user only. It is
// made with open(2) rather than mkostemp because ThreadSanitizer sees no
// descriptor that mkostemp makes: it would take this descriptor's close for
// a use of a socket that had the same number before on another thread.
// -1 with errno set when no file could be made.
int createTemporary(const std::string& stem, std::string& path) {
    static constexpr std::string_view letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i) name += letters[random() % letters.size()];
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            path = std::move(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// The writer's process id in a temporary copy's name (after the prefix), or
// nullopt for a name without one (copies of earlier versions).
std::optional<pid_t> writerOf(std::string_view rest) {
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) return std::nullopt;
    pid_t pid = 0;
    for (const char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

bool isRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

template <class T>
std::optional<T> typed(const json& value);

template <>
std::optional<std::string> typed<std::string>(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

template <>
std::optional<bool> typed<bool>(const json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

template <>
std::optional<std::int64_t> typed<std::int64_t>(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(unsignedValue);
        }
    }
    return std::nullopt;
}

template <class T>
std::optional<T> typedAt(const json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    return typed<T>(*found);
}

// The settings object in the file: an empty one when there is no file; none,
// with the reason, when the file cannot be read or holds no settings object
// (an empty file among them).
std::optional<json> readStored(const fs::path& path, std::string& reason) {
    int error = 0;
    const std::optional<std::string> text = readFile(path, error);
    if (!text) {
        if (error == ENOENT || error == ENOTDIR) return json::object();
        reason = "it cannot be read: " + errnoText(error);
        return std::nullopt;
    }
    json parsed = json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        reason = "it does not hold a settings object";
        return std::nullopt;
    }
    return parsed;
}

// The lock that every process's save of the settings holds, from reading the
// file to replacing it: flock on the folder, so that no lock file sits beside
// the settings. A folder that cannot be opened or locked is saved into
// without it (the save fails there anyway). A save holds the lock for
// moments; one that another process holds longer than `lockWait` (that
// process stopped in the middle of its save) makes this save fail, as a
// full disk would, rather than hold this process for ever: the change stays
// in this process and goes with its next write.
class FolderLock {
public:
    static constexpr std::chrono::seconds lockWait{5};

    explicit FolderLock(const fs::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        const auto deadline = std::chrono::steady_clock::now() + lockWait;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return;
            if (std::chrono::steady_clock::now() >= deadline) {
                held_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Whether another process held the lock for longer than `lockWait`.
    bool heldElsewhere() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace

fs::path UserDefaults::standardPath() {
    fs::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) {
        config = xdg;
    } else {
        config = homeFolder() / ".config";
    }
    return config / "zavro" / "UserDefaults.json";
}

std::shared_ptr<UserDefaults> UserDefaults::standard() { return atPath(standardPath()); }

std::shared_ptr<UserDefaults> UserDefaults::atPath(const fs::path& path) {
    const fs::path key = normalized(path);
    std::lock_guard lock(registryMutex);
    auto& objects = registry();
    for (auto it = objects.begin(); it != objects.end();) {
        it = it->second.expired() ? objects.erase(it) : std::next(it);
    }
    if (auto found = objects.find(key); found != objects.end()) {
        if (auto existing = found->second.lock()) return existing;
    }
    auto created = std::make_shared<UserDefaults>(Token{}, key);
    objects[key] = created;
    return created;
}

UserDefaults::UserDefaults(Token, fs::path path)
    : path_(std::move(path)), values_(std::make_unique<Values>()) {
    std::lock_guard lock(mutex_);
    load();
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::load() {
    removeLeftOverCopiesLocked();
    std::string reason;
    std::optional<json> stored = readStored(path_, reason);
    if (!stored) {
        setAsideLocked(reason, "starting with empty defaults");
        setAsideAtLoad_ = true;
        return;
    }
    values_->object = std::move(*stored);
}

bool UserDefaults::wasSetAsideAtLoad() const {
    std::lock_guard lock(mutex_);
    return setAsideAtLoad_;
}

UserDefaults::Stored UserDefaults::asStored() {
    std::lock_guard lock(mutex_);
    auto values = std::make_shared<Values>();
    std::string reason;
    std::optional<json> stored;
    if (!saveBlocked_) stored = readStored(path_, reason);
    if (!stored && !saveBlocked_) {
        // Damaged since it was loaded: set aside, with this process's values
        // written in its place.
        saveLocked();
        stored = readStored(path_, reason);
    }
    if (!stored) {
        values->object = values_->object;
        return Stored(std::move(values));
    }
    values->object = std::move(*stored);
    for (const auto& [key, change] : pending_) {
        if (change) {
            values->object[key] = change->object;
        } else {
            values->object.erase(key);
        }
    }
    return Stored(std::move(values));
}

std::optional<std::string> UserDefaults::Stored::string(std::string_view key) const {
    return typedAt<std::string>(values_->object, key);
}
std::optional<bool> UserDefaults::Stored::boolean(std::string_view key) const {
    return typedAt<bool>(values_->object, key);
}
std::optional<std::int64_t> UserDefaults::Stored::integer(std::string_view key) const {
    return typedAt<std::int64_t>(values_->object, key);
}
bool UserDefaults::Stored::contains(std::string_view key) const { return values_->object.contains(key); }

// A writer that is killed between creating its temporary copy and renaming
// it leaves the copy behind, with every value of the file (the clear-text
// token of an earlier version among them). Copies whose writer no longer runs
// are removed. This process holds the only object for the file, and it is
// being made, so a copy named with this process's id is left over as well.
// A copy without a writer's id comes from an earlier version; it is removed
// once it is older than any write takes.
void UserDefaults::removeLeftOverCopiesLocked() {
    const fs::path folder = path_.parent_path();
    const std::string prefix = temporaryPrefix(path_);
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) return;
    std::vector<fs::path> leftOver;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !entry.is_regular_file(ec)) continue;
        if (const auto writer = writerOf(std::string_view(name).substr(prefix.size()))) {
            if (*writer == ::getpid() || !isRunning(*writer)) leftOver.push_back(entry.path());
        } else {
            const auto modified = fs::last_write_time(entry.path(), ec);
            if (!ec && fs::file_time_type::clock::now() - modified > std::chrono::minutes(1)) {
                leftOver.push_back(entry.path());
            }
        }
    }
    for (const auto& copy : leftOver) {
        if (::unlink(copy.c_str()) == 0) {
            writeLog("User defaults: removed {}, left by a write that did not finish", copy.string());
        }
    }
}

void UserDefaults::setAsideLocked(const std::string& reason, const char* then) {
    const std::string stem = path_.filename().string() + ".corrupt-" + utcTimestamp();
    fs::path aside = path_.parent_path() / stem;
    std::error_code ec;
    for (int n = 1; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        aside = path_.parent_path() / (stem + "-" + std::to_string(n));
    }
    // The file may hold a token in clear text: it is made private where it
    // is, so that the set-aside copy is private from the moment it exists.
    // A link is moved as it is (never followed); a file that cannot be made
    // private stays where it is.
    struct stat status {};
    if (::lstat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & 07777) != 0600 &&
        ::fchmodat(AT_FDCWD, path_.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0) {
        saveBlocked_ = true;
        writeLog("User defaults {} cannot be used because {}, nor made private to be set aside ({}); changes are kept in memory only",
                 path_.string(), reason, errnoText(errno));
        return;
    }
    if (::rename(path_.c_str(), aside.c_str()) == 0) {
        writeLog("User defaults {} set aside as {} because {}; {}", path_.string(), aside.string(),
                 reason, then);
    } else {
        saveBlocked_ = true;
        writeLog("User defaults {} cannot be used because {}, nor set aside ({}); changes are kept in memory only",
                 path_.string(), reason, errnoText(errno));
    }
}

template <class T>
std::optional<T> UserDefaults::read(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return typedAt<T>(values_->object, key);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const { return read<std::string>(key); }
std::optional<bool> UserDefaults::boolean(std::string_view key) const { return read<bool>(key); }
std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const { return read<std::int64_t>(key); }

bool UserDefaults::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_->object.contains(key);
}

bool UserDefaults::setString(std::string_view key, std::string value) {
    return write<std::string>(key, std::move(value));
}
bool UserDefaults::setBoolean(std::string_view key, bool value) { return write<bool>(key, value); }
bool UserDefaults::setInteger(std::string_view key, std::int64_t value) { return write<std::int64_t>(key, value); }
bool UserDefaults::remove(std::string_view key) { return write<bool>(key, std::nullopt); }

template <class T>
bool UserDefaults::write(std::string_view key, std::optional<T> value) {
    const std::string name(key);
    bool saved = true;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        json& object = values_->object;
        const auto found = object.find(name);
        std::unique_ptr<Values> change;
        if (value) {
            change = std::make_unique<Values>();
            change->object = json(std::move(*value));
            if (found == object.end() || *found != change->object) {
                object[name] = change->object;
                changed = true;
            }
        } else if (found != object.end()) {
            object.erase(found);
            changed = true;
        }
        // Saved also when this process's view holds it already: the file
        // may hold another process's value, and this write is the newer.
        pending_[name] = std::move(change);
        saved = saveLocked();
    }
    if (changed) notify(name);
    return saved;
}

bool UserDefaults::saveLocked() {
    if (saveBlocked_) return false;
    const fs::path folder = path_.parent_path();
    auto fail = [&](const std::string& what, int error) {
        writeLog("User defaults could not be saved to {}: {}: {}", path_.string(), what, errnoText(error));
        return false;
    };

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("cannot create the folder", ec.value());

    // Held until the new file is in place: no other process's write lands
    // between the read and the rename.
    const FolderLock folderLock(folder);
    if (folderLock.heldElsewhere()) return fail("another process holds the settings lock", EWOULDBLOCK);
    std::string reason;
    std::optional<json> stored = readStored(path_, reason);
    json object;
    if (stored) {
        object = *stored;
        for (const auto& [key, change] : pending_) {
            if (change) {
                object[key] = change->object;
            } else {
                object.erase(key);
            }
        }
        if (object == *stored) {
            pending_.clear();
            return true;
        }
    } else {
        // Damaged by someone else while this process runs: set aside, and
        // this process's values (its record among them) take its place.
        setAsideLocked(reason, "this process's values are written in its place");
        if (saveBlocked_) return false;
        object = values_->object;
        // Every value is this process's change now: should this write fail,
        // the next one writes them all, and until then the file as this
        // process reads it holds them.
        for (const auto& [key, value] : object.items()) {
            auto change = std::make_unique<Values>();
            change->object = value;
            pending_[key] = std::move(change);
        }
    }

    // Text that is not valid UTF-8 cannot go into JSON as it is; it is
    // written with replacement characters rather than failing the whole file.
    const std::string text = object.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    std::string temporary;
    const int fd = createTemporary(
        (folder / (temporaryPrefix(path_) + std::to_string(::getpid()) + "-")).string(), temporary);
    if (fd < 0) return fail("cannot create a temporary file", errno);
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return fail("cannot write the temporary file", error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail("cannot write the temporary file", error);
    }
    if (beforeReplace_) beforeReplace_(temporary);
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail("cannot replace the file", error);
    }
    syncFolder(folder);
    pending_.clear();
    return true;
}

void UserDefaults::setBeforeReplaceHookForTesting(std::function<void(const fs::path&)> hook) {
    std::lock_guard lock(mutex_);
    beforeReplace_ = std::move(hook);
}

UserDefaults::Observation UserDefaults::observe(ChangeHandler handler) {
    std::lock_guard lock(observersMutex_);
    const std::uint64_t id = nextObserverId_++;
    observers_.emplace(id, std::make_shared<const ChangeHandler>(std::move(handler)));
    return Observation(weak_from_this(), id);
}

void UserDefaults::removeObserver(std::uint64_t id) {
    std::lock_guard lock(observersMutex_);
    observers_.erase(id);
}

void UserDefaults::notify(const std::string& key) {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const ChangeHandler>>> handlers;
    {
        std::lock_guard lock(observersMutex_);
        handlers.assign(observers_.begin(), observers_.end());
    }
    for (const auto& [id, handler] : handlers) {
        bool stillRegistered = false;
        {
            std::lock_guard lock(observersMutex_);
            stillRegistered = observers_.count(id) != 0;
        }
        if (stillRegistered) (*handler)(key);
    }
}

UserDefaults::Observation::Observation(Observation&& other) noexcept
    : defaults_(std::move(other.defaults_)), id_(std::exchange(other.id_, 0)) {}

UserDefaults::Observation& UserDefaults::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        cancel();
        defaults_ = std::move(other.defaults_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void UserDefaults::Observation::cancel() {
    if (id_ == 0) return;
    if (auto defaults = defaults_.lock()) defaults->removeObserver(id_);
    defaults_.reset();
    id_ = 0;
}

}  // namespace platform::foundation
