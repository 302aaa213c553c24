#include "Platform/Foundation/Log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "Platform/Foundation/FileDescriptor.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Foundation/URL.hpp"

namespace platform::foundation {

class LogSink {
  public:
    static void write(const std::string& whole) {
        const std::string message = bounded(whole);
        const std::string line = prefix() + message + "\n";
        std::lock_guard lock(mutex());
        writeAll(STDERR_FILENO, line);
        appendToFile(line);
        for (LogCapture* capture : captures()) capture->lines_.push_back(message);
    }

    static void add(LogCapture* capture) {
        std::lock_guard lock(mutex());
        captures().push_back(capture);
    }

    static void remove(LogCapture* capture) {
        std::lock_guard lock(mutex());
        auto& all = captures();
        all.erase(std::remove(all.begin(), all.end(), capture), all.end());
    }

    static std::vector<std::string> lines(const LogCapture& capture) {
        std::lock_guard lock(mutex());
        return capture.lines_;
    }

  private:
    // The message cut to its bound, at the start of a character, with its
    // full length noted.
    static std::string bounded(const std::string& message) {
        if (message.size() <= maximumLogMessageLength) return message;
        std::size_t end = maximumLogMessageLength;
        while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
        return message.substr(0, end) + "… (" + std::to_string(message.size()) + " bytes)";
    }

    // The log's state is never destroyed: any thread may log while the
    // process exits.
    static std::mutex& mutex() {
        static auto* const instance = new std::mutex();
        return *instance;
    }

    static std::vector<LogCapture*>& captures() {
        static auto* const instance = new std::vector<LogCapture*>();
        return *instance;
    }

    static std::string prefix() {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000;
        std::tm utc{};
        ::gmtime_r(&seconds, &utc);
        char stamp[64];
        const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
        char rest[64];
        std::snprintf(rest, sizeof rest, ".%03dZ Zavro[%d] ", int(millis), int(::getpid()));
        return std::string(stamp, length) + rest;
    }

    // The log file as last opened, kept open between lines. O_APPEND keeps
    // lines of several processes whole.
    struct OpenFile {
        int fd = -1;
        std::filesystem::path path;
        dev_t device = 0;
        ino_t inode = 0;
    };

    static OpenFile& openFile() {
        static auto* const instance = new OpenFile();
        return *instance;
    }

    // Only a regular file of this user with no other link takes lines; a
    // FIFO, a device, a link or a file planted by another user is left alone
    // and the lines go to stderr only.
    static const char* unusableBecause(const struct stat& status) {
        if (!S_ISREG(status.st_mode)) return "not a regular file";
        if (status.st_uid != ::geteuid()) return "owned by another user";
        if (status.st_nlink != 1) return "linked elsewhere";
        return nullptr;
    }

    // Every line goes to the file the path names at that moment: the
    // temporary directory may differ between lines, and the file may have
    // been removed, rotated away, replaced or given another link since the
    // last line. The kept file takes the line only while the path (not
    // followed) still names it and it still passes the checks; otherwise it
    // is closed and the path opened afresh, which creates a removed file
    // again.
    static void appendToFile(const std::string& line) {
        const std::filesystem::path path = logFilePath();
        OpenFile& file = openFile();
        if (file.fd >= 0 && !stillNamed(file, path)) {
            ::close(file.fd);
            file.fd = -1;
        }
        if (file.fd < 0 && !openChecked(path, file)) return;
        if (wouldOverflow(file, line.size()) && !makeRoom(path, file, line.size())) return;
        writeAll(file.fd, line);
    }

    // Whether the line would take the file to its bound. An empty file takes
    // any line, so that a line never moves aside a file of nothing.
    static bool wouldOverflow(const OpenFile& file, std::size_t lineLength) {
        struct stat status {};
        if (::fstat(file.fd, &status) != 0 || status.st_size <= 0) return false;
        return static_cast<std::uintmax_t>(status.st_size) + lineLength >= maximumLogFileSize;
    }

    // The full file becomes the older one (rename replaces a link there, it
    // never follows it) and the next line starts a new one; false when
    // no file takes the line. Several processes may find the file full at
    // once: under an exclusive lock on the file it measured, each checks
    // that the path still names that file and that it is still full, so the
    // file is moved aside once and no other process's fresh file after it.
    // When the older file cannot be replaced (a folder holds its name), the
    // file starts again empty, which keeps the bound (said once).
    // The lock is only tried: logging never waits on another process, which
    // may hold the lock for as long as it likes. While another process holds
    // it, the rotation is the holder's: the line goes to the file the path
    // names by then when that one has room (the holder has moved the full
    // one aside), and otherwise to stderr only, so that the file keeps its
    // bound.
    static bool makeRoom(const std::filesystem::path& path, OpenFile& file, std::size_t lineLength) {
        if (!lockUnlessHeld(file.fd)) {
            if (!stillNamed(file, path)) {
                ::close(file.fd);
                file.fd = -1;
                if (!openChecked(path, file)) return false;
            }
            return !wouldOverflow(file, lineLength);
        }
        // Not named any more: another process moved it aside already; still
        // named but no longer full: another process emptied it.
        const bool named = stillNamed(file, path);
        bool reopen = !named;
        if (named && wouldOverflow(file, lineLength)) {
            if (::rename(path.c_str(), olderLogFilePath().c_str()) == 0) {
                reopen = true;
            } else {
                const std::string reason = std::error_code(errno, std::generic_category()).message();
                if (::ftruncate(file.fd, 0) == 0) startedAgain(path, reason);
            }
        }
        ::flock(file.fd, LOCK_UN);
        if (!reopen) return true;
        // Moved aside, here or by another process: the path's file from now.
        ::close(file.fd);
        file.fd = -1;
        return openChecked(path, file);
    }

    // Takes the exclusive lock on the file without waiting; false only when
    // another process holds it (a file system without locks rotates
    // unlocked).
    static bool lockUnlessHeld(int fd) {
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EINTR) return errno != EWOULDBLOCK;
        }
    }

    static bool stillNamed(const OpenFile& file, const std::filesystem::path& path) {
        struct stat status {};
        if (path != file.path || ::lstat(path.c_str(), &status) != 0) return false;
        if (status.st_dev != file.device || status.st_ino != file.inode) return false;
        if (unusableBecause(status) != nullptr) return false;
        if ((status.st_mode & 07777) != 0600) ::fchmod(file.fd, 0600);
        return true;
    }

    // Opens and checks the file at `path` into `file`; false (said once per
    // path) when it is not used. O_NONBLOCK keeps a FIFO from holding the
    // open (and the extension) forever.
    static bool openChecked(const std::filesystem::path& path, OpenFile& file) {
        const int fd = ::open(path.c_str(),
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                              0600);
        if (fd < 0) {
            refuse(path, std::error_code(errno, std::generic_category()).message());
            return false;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            refuse(path, std::error_code(errno, std::generic_category()).message());
            ::close(fd);
            return false;
        }
        if (const char* reason = unusableBecause(status)) {
            refuse(path, reason);
            ::close(fd);
            return false;
        }
        if ((status.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
        file = {fd, path, status.st_dev, status.st_ino};
        return true;
    }

    // Says once per path, on stderr, that the log file started again empty.
    static void startedAgain(const std::filesystem::path& path, const std::string& reason) {
        static auto* const said = new std::set<std::filesystem::path>();
        if (!said->insert(path).second) return;
        say(detail::formatLogMessage(
            "The older log file {} cannot be replaced ({}); the log file starts again empty",
            {olderLogFilePath().string(), reason}));
    }

    // A line about the log itself: on stderr, and to the captures.
    static void say(const std::string& message) {
        writeAll(STDERR_FILENO, prefix() + message + "\n");
        for (LogCapture* capture : captures()) capture->lines_.push_back(message);
    }

    // Says once per path, on stderr, that the log file is not used.
    static void refuse(const std::filesystem::path& path, const std::string& reason) {
        static auto* const refused = new std::set<std::filesystem::path>();
        if (!refused->insert(path).second) return;
        say(detail::formatLogMessage("The log file {} is not used ({}); lines go to stderr only",
                                     {path.string(), reason}));
    }
};

namespace detail {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

void appendByteEscape(std::string& message, unsigned char byte) {
    message += "\\x";
    message += kLowerHex[byte >> 4];
    message += kLowerHex[byte & 0xf];
}

void appendEscapedArgument(std::string& message, std::string_view argument) {
    for (std::size_t i = 0; i < argument.size();) {
        const char c = argument[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            if (c == '\n') {
                message += "\\n";
            } else if (c == '\r') {
                message += "\\r";
            } else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
                appendByteEscape(message, byte);
            } else {
                message += c;
            }
            ++i;
            continue;
        }
        const auto decoded = decodeScalar(argument, i);
        if (!decoded) {
            appendByteEscape(message, byte);
            ++i;
        } else {
            if (isLineControl(decoded->scalar)) {
                message += unicodeEscape(decoded->scalar);
            } else {
                message.append(argument, i, decoded->length);
            }
            i += decoded->length;
        }
    }
}

}  // namespace

std::string formatLogMessage(std::string_view format, const std::vector<std::string>& arguments) {
    std::string message;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}' &&
            next < arguments.size()) {
            appendEscapedArgument(message, arguments[next]);
            ++next;
            ++i;
        } else {
            message += format[i];
        }
    }
    return message;
}

void writeLogMessage(const std::string& message) {
    LogSink::write(message);
}

}  // namespace detail

namespace {

// A new folder of this user under `parent` (mode 0700), made once per parent.
std::filesystem::path fallbackFolderUnder(const std::filesystem::path& parent) {
    // Never destroyed, like the rest of the log's state.
    static auto* const mutex = new std::mutex();
    static auto* const made = new std::map<std::filesystem::path, std::filesystem::path>();
    std::lock_guard lock(*mutex);
    if (const auto found = made->find(parent); found != made->end()) return found->second;
    std::string pattern = (parent / ("zavro-" + std::to_string(::geteuid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return parent;  // the file checks still hold
    ::chmod(pattern.c_str(), 0700);  // whatever the umask
    return made->emplace(parent, pattern).first->second;
}

}  // namespace

namespace detail {

std::filesystem::path privateFolderUnder(const std::filesystem::path& parent) {
    const std::filesystem::path folder = parent / ("zavro-" + std::to_string(::geteuid()));
    ::mkdir(folder.c_str(), 0700);
    // The folder is used only when it is a folder (not a link) of this user
    // that nobody else can enter. In a shared folder with the sticky bit,
    // only its owner can rename or remove it afterwards.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == ::geteuid()) {
        if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
            return fallbackFolderUnder(parent);
        }
        return folder;
    }
    // Someone else holds the name: a folder of a new name, made once.
    return fallbackFolderUnder(parent);
}

}  // namespace detail

bool isLineControl(char32_t scalar) {
    if (scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F)) return true;
    switch (scalar) {
        case 0x061C:  // arabic letter mark
        case 0x200E:  // left-to-right mark
        case 0x200F:  // right-to-left mark
        case 0x2028:  // line separator
        case 0x2029:  // paragraph separator
            return true;
        default:
            // The embeddings, overrides and isolates with their pop.
            return (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
    }
}

std::string unicodeEscape(char32_t scalar) {
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u{%02X}", static_cast<unsigned>(scalar));
    return escape;
}

std::filesystem::path olderLogFilePath() {
    return logFilePath().concat(".1");
}

std::filesystem::path logFilePath() {
    for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value == '/') return std::filesystem::path(value) / "Zavro.log";
    }
    return detail::privateFolderUnder("/tmp") / "Zavro.log";
}

const URL& logFileURL() {
    static const URL url = URL::fileURL(logFilePath().native());
    return url;
}

LogCapture::LogCapture() {
    LogSink::add(this);
}

LogCapture::~LogCapture() {
    LogSink::remove(this);
}

std::vector<std::string> LogCapture::lines() const {
    return LogSink::lines(*this);
}

}  // namespace platform::foundation
