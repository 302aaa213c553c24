#include "Platform/Foundation/Log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "Platform/Foundation/FileDescriptor.hpp"
#include "Platform/Foundation/URL.hpp"

namespace platform::foundation {

class LogSink {
  public:
    static void write(const std::string& message) {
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
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }

    static std::vector<LogCapture*>& captures() {
        static std::vector<LogCapture*> instance;
        return instance;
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

    // Opened for each line: the temporary directory may differ between
    // lines, and O_APPEND keeps lines of several processes whole. A link, a
    // file of another user or anything but a regular file is left alone.
    static void appendToFile(const std::string& line) {
        const int fd = ::open(logFilePath().c_str(),
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return;
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
            if ((status.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
            writeAll(fd, line);
        }
        ::close(fd);
    }
};

namespace detail {

std::string formatLogMessage(std::string_view format, const std::vector<std::string>& arguments) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string message;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}' &&
            next < arguments.size()) {
            for (const char c : arguments[next]) {
                const auto byte = static_cast<unsigned char>(c);
                if (c == '\n') {
                    message += "\\n";
                } else if (c == '\r') {
                    message += "\\r";
                } else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
                    message += "\\x";
                    message += kHex[byte >> 4];
                    message += kHex[byte & 0xf];
                } else {
                    message += c;
                }
            }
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

std::filesystem::path logFilePath() {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path directory = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    return directory / "Zavro.log";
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
