#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform::foundation {

// The format of a log line: a string literal on one line whose "{}"
// placeholders take the arguments in order. Only a literal converts to it,
// so text that comes from outside can be an argument but never the format;
// a count of placeholders that differs from the count of arguments does not
// compile.
template <typename... Args>
class LogFormat {
  public:
    template <std::size_t N>
    consteval LogFormat(const char (&text)[N])
        : text_(text, N - 1) {  // NOLINT: implicit on purpose
        std::size_t placeholders = 0;
        for (std::size_t i = 0; i + 1 < text_.size(); ++i) {
            if (text_[i] == '{' && text_[i + 1] == '}') {
                ++placeholders;
                ++i;
            }
        }
        if (placeholders != sizeof...(Args)) throw "a log format needs one {} per argument";
        if (text_.find_first_of("\r\n") != std::string_view::npos) throw "a log format is one line";
    }

    constexpr std::string_view text() const { return text_; }

  private:
    std::string_view text_;
};

// Whether a character can break a logged line or make it read other than it
// is: the C0 and C1 controls, DEL, the line and paragraph separators
// (U+2028, U+2029) and the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069). Log lines and debug descriptions escape
// these.
bool isLineControl(char32_t scalar);

// "\u{85}", "\u{2028}": the escape of a character, in at least two
// upper-case hexadecimal digits.
std::string unicodeEscape(char32_t scalar);

// A line's message longer than this many bytes is cut (its full length in
// bytes noted), whatever its arguments hold.
inline constexpr std::size_t maximumLogMessageLength = 16 * 1024;

// The log file is kept below this many bytes: a line that would take it
// further first moves it aside to the older log file (replacing the one
// there), so the log never takes more than twice this on disk. When the older
// file cannot be replaced (a folder holds its name), the file starts again
// empty instead (said once on stderr). Of several processes that find the
// file full at once, one moves it aside; the others never wait for it (nor
// for any process that holds the file's lock): a line that finds no room
// meanwhile goes to stderr only.
inline constexpr std::uintmax_t maximumLogFileSize = 4 * 1024 * 1024;

namespace detail {

template <typename T>
std::string logArgumentText(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        std::array<char, 64> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        return std::string(buffer.data(), result.ptr);
    } else {
        static_assert(std::is_convertible_v<const T&, std::string_view>,
                      "a log argument is text, a number or a Boolean");
        return std::string(std::string_view(value));
    }
}

// Fills the placeholders; line ends and every other line control
// (isLineControl) of the arguments are escaped so that every event stays one
// line and reads as it is: "\n", "\r", "\x1b" below U+0020 and DEL,
// "\u{85}" above. A tab stays. Bytes that are not UTF-8 are escaped one by
// one ("\xff"), never written.
std::string formatLogMessage(std::string_view format, const std::vector<std::string>& arguments);

void writeLogMessage(const std::string& message);

}  // namespace detail

// Writes one line to the system log: stderr and the log file.
template <typename... Args>
void writeLog(LogFormat<std::type_identity_t<Args>...> format, const Args&... arguments) {
    detail::writeLogMessage(
        detail::formatLogMessage(format.text(), {detail::logArgumentText(arguments)...}));
}

// "Zavro.log" in this user's temporary folder: $TMPDIR, else
// $XDG_RUNTIME_DIR (each only when absolute), else a folder of this user
// under /tmp. The file is
// created with mode 0600 and only ever appended to; when the path holds
// anything but a regular file of this user with one link, lines go to stderr
// only (said once).
std::filesystem::path logFilePath();
// "Zavro.log.1" beside it: the log file moved aside when it was full.
std::filesystem::path olderLogFilePath();

namespace detail {

// "zavro-<uid>" under `parent`, created with mode 0700 and made private when
// it is a folder of this user; when the name holds anything else (a link, a
// file, a folder of another user), a new private folder of another name.
std::filesystem::path privateFolderUnder(const std::filesystem::path& parent);

}  // namespace detail
class URL;

// The file URL of the log file, made from logFilePath() on the first call and
// the same for the life of the process. The one file URL that the workspace
// and Safari open.
const URL& logFileURL();

// Records the messages logged while it lives (without time stamps), besides
// writing them as usual.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;

  private:
    friend class LogSink;
    std::vector<std::string> lines_;
};

}  // namespace platform::foundation
