#pragma once

// What the import features' tests share: test doubles of the four clients
// (they record what they are asked and answer as the test scripted), a
// dependency setup that puts them and a fresh shared-value registry in place,
// and the printers of the import features' states and actions.

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Dependencies/PasteboardClient.hpp"
#include "Extension/Source/Dependencies/SafariClient.hpp"
#include "Extension/Source/Dependencies/TagsClient.hpp"
#include "Extension/Source/Features/Import/ImportFlowFeature.hpp"
#include "Extension/Source/Features/Import/ImportLessonFeature.hpp"
#include "Extension/Source/Features/Import/ImportRootFeature.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Foundation/Error.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Platform/Store/Shared.hpp"
#include "Tests/Support/UnimplementedClients.hpp"
#include "Tests/Support/ImportPrinters.hpp"

namespace zavro::testing {

// Throws with the text in the message when it does not parse, so a mistyped address in a test is
// easy to find and an empty result is not dereferenced.
inline platform::foundation::URL url(const std::string& text) {
    auto parsed = platform::foundation::URL::parse(text);
    if (!parsed) throw std::invalid_argument("no URL: " + text);
    return *parsed;
}

// An error of another kind than the import's own.
class OtherError : public platform::foundation::Error {
  public:
    explicit OtherError(std::string text) : text_(std::move(text)) {}
    std::string localizedDescription() const override { return text_; }

  private:
    std::string text_;
};

// Safari: records every call in order; the page reads answer from a script,
// none once it has run out.
class SafariDouble {
  public:
    // The mutex guards the three containers below it. All kinds of call go into one list, which
    // keeps their order relative to each other, for example a "dispatch" before a "read".
    struct Record {
        std::mutex mutex;
        std::vector<std::string> calls;  // "dispatch", "read", "open <url>"
        std::vector<platform::foundation::URL> opened;
        std::deque<std::optional<SafariClient::PageProperties>> answers;
    };

    // Queues one answer for one read. A nullopt can be scripted as well: it takes up a turn and
    // makes that read report no properties.
    void scriptPage(std::optional<SafariClient::PageProperties> answer) {
        std::lock_guard lock(record_->mutex);
        record_->answers.push_back(std::move(answer));
    }
    // Returns a copy made under the lock, so the caller can go through it while further calls are
    // being recorded.
    std::vector<std::string> calls() const {
        std::lock_guard lock(record_->mutex);
        return record_->calls;
    }
    std::vector<platform::foundation::URL> opened() const {
        std::lock_guard lock(record_->mutex);
        return record_->opened;
    }
    int reads() const {
        int count = 0;
        // The lock is taken inside calls(). Locking here as well would lock a std::mutex twice on
        // one thread, which is undefined behaviour.
        for (const auto& call : calls()) count += call == "read" ? 1 : 0;
        return count;
    }

    SafariClient client() const {
        // Each function holds its own copy of the pointer and not `this`, so the client stays
        // usable after the double has been moved or destroyed.
        return SafariClient{
            .openURL = [record = record_](
                           platform::foundation::URL url) { return open(record, std::move(url)); },
            .dispatchMessageToActivePage = [record = record_] { return dispatch(record); },
            .getActivePageProperties = [record = record_] { return read(record); },
        };
    }

  private:
    // A static coroutine that takes the record by value: the parameter lives in the coroutine's
    // frame and keeps the record alive. An asio awaitable starts only when awaited, so a call is
    // recorded then and not when the function is called.
    static asio::awaitable<void> open(std::shared_ptr<Record> record,
                                      platform::foundation::URL url) {
        std::lock_guard lock(record->mutex);
        // The text is taken before the next line moves the URL away.
        record->calls.push_back("open " + url.absoluteString());
        record->opened.push_back(std::move(url));
        // With nothing to await, this statement is what makes the function a coroutine.
        co_return;
    }
    static asio::awaitable<void> dispatch(std::shared_ptr<Record> record) {
        std::lock_guard lock(record->mutex);
        record->calls.push_back("dispatch");
        co_return;
    }
    static asio::awaitable<std::optional<SafariClient::PageProperties>> read(
        std::shared_ptr<Record> record) {
        std::optional<SafariClient::PageProperties> answer;
        {
            std::lock_guard lock(record->mutex);
            record->calls.push_back("read");
            // The read is recorded before this check, so it counts even when no answer is left;
            // the result is then nullopt.
            if (!record->answers.empty()) {
                answer = std::move(record->answers.front());
                record->answers.pop_front();
            }
        }
        co_return answer;
    }

    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// The tag search: answers a query as scripted, after its delay on the clock.
class TagsDouble {
  public:
    struct Script {
        std::optional<std::vector<std::string>> answer;
        std::chrono::milliseconds delay{0};
        // Answers also when its task was cancelled during the delay.
        bool ignoresCancellation = false;
    };
    struct Record {
        std::mutex mutex;
        // Keyed by the exact query. An entry is not used up: asking twice gives the same answer
        // twice, and scripting the same query again replaces it.
        std::map<std::string, Script> scripts;
        std::vector<std::string> queries;
    };

    void script(const std::string& query, std::optional<std::vector<std::string>> answer,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                bool ignoresCancellation = false) {
        std::lock_guard lock(record_->mutex);
        record_->scripts[query] = Script{std::move(answer), delay, ignoresCancellation};
    }
    std::vector<std::string> queries() const {
        std::lock_guard lock(record_->mutex);
        return record_->queries;
    }

    TagsClient client(platform::concurrency::Clock clock) const {
        return TagsClient{.fetchTags = [record = record_, clock](std::string query) {
            return fetch(record, clock, std::move(query));
        }};
    }

  private:
    static asio::awaitable<std::optional<std::vector<std::string>>> fetch(
        std::shared_ptr<Record> record, platform::concurrency::Clock clock, std::string query) {
        // Stays at its defaults for a query without a script: no answer and no delay, so the
        // search returns nullopt at once.
        Script script;
        {
            // The lock ends with this block, before any sleep. Held across a co_await it would
            // block other queries and the test's own reads, and the coroutine might resume on
            // another thread than the one that locked it.
            std::lock_guard lock(record->mutex);
            record->queries.push_back(query);
            if (auto found = record->scripts.find(query); found != record->scripts.end()) {
                script = found->second;
            }
        }
        if (script.delay.count() > 0 && script.ignoresCancellation) {
            // An exception that ends the sleep stops here and the answer is still given. This lets
            // a test produce a late result from a search that was already cancelled.
            try {
                co_await clock.sleep(script.delay);
            } catch (const std::exception&) {
            }
        } else if (script.delay.count() > 0) {
            // Here an exception from the sleep leaves the coroutine, so a cancelled search gives
            // no answer.
            co_await clock.sleep(script.delay);
        }
        co_return script.answer;
    }

    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// The lesson import: records each call and answers with the next scripted
// outcome (an answer or an error), after its delay on the clock.
class ImportDouble {
  public:
    struct Call {
        LessonImport lesson;
        ImportAction origin;
        std::optional<std::int64_t> number;
    };
    struct Script {
        // The exception_ptr keeps the error's concrete type, so the awaiting code can still catch
        // it by that type.
        std::variant<ImportedLesson, std::exception_ptr> outcome;
        std::chrono::milliseconds delay{0};
        // Answers also when its task was cancelled during the delay.
        bool ignoresCancellation = false;
    };
    struct Record {
        std::mutex mutex;
        // Used up in order, whatever lesson is imported: the first script belongs to the first
        // call, the second to the next.
        std::deque<Script> scripts;
        std::vector<Call> calls;
    };

    void answer(std::string lessonURL, std::chrono::milliseconds delay = {},
                bool ignoresCancellation = false) {
        std::lock_guard lock(record_->mutex);
        // Only the lesson's address varies; the 7 and the page's address are the same for each
        // answer.
        record_->scripts.push_back(
            Script{ImportedLesson{7, std::move(lessonURL), "https://www.zavro.com/page"}, delay,
                   ignoresCancellation});
    }
    template <class E>
    void fail(E error, std::chrono::milliseconds delay = {}) {
        std::lock_guard lock(record_->mutex);
        // E is deduced from the argument, so the error is stored under its static type; passed as
        // a reference to a base class it would be sliced. A failure cannot ignore cancellation, as
        // that flag keeps its default of false.
        record_->scripts.push_back(Script{std::make_exception_ptr(std::move(error)), delay});
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(record_->mutex);
        return record_->calls;
    }

    ImportClient client(platform::concurrency::Clock clock) const {
        return ImportClient{
            .importLesson = [record = record_, clock](LessonImport lesson, ImportAction origin,
                                                      std::optional<std::int64_t> number) {
                return import(record, clock, std::move(lesson), origin, number);
            }};
    }

  private:
    static asio::awaitable<ImportedLesson> import(std::shared_ptr<Record> record,
                                                  platform::concurrency::Clock clock,
                                                  LessonImport lesson, ImportAction origin,
                                                  std::optional<std::int64_t> number) {
        std::optional<Script> script;
        {
            std::lock_guard lock(record->mutex);
            // Recorded before the script is looked at, so calls() also shows an import that then
            // fails for lack of one.
            record->calls.push_back(Call{lesson, origin, number});
            if (!record->scripts.empty()) {
                script = std::move(record->scripts.front());
                record->scripts.pop_front();
            }
        }
        // Stricter than the Safari and tag doubles, which answer with nothing: there is no empty
        // lesson to return, so an import that the test did not expect fails with an error.
        if (!script) throw std::logic_error("an import the test did not script");
        if (script->delay.count() > 0) {
            if (script->ignoresCancellation) {
                try {
                    co_await clock.sleep(script->delay);
                } catch (const std::exception&) {
                }
            } else {
                co_await clock.sleep(script->delay);
            }
        }
        // Looked at only after the delay, so a scripted failure arrives as late as an answer
        // would. get_if gives null when the outcome is a lesson.
        if (const auto* error = std::get_if<std::exception_ptr>(&script->outcome)) {
            std::rethrow_exception(*error);
        }
        co_return std::get<ImportedLesson>(script->outcome);
    }

    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// The pasteboard: records the URLs copied.
class PasteboardDouble {
  public:
    struct Record {
        std::mutex mutex;
        // In the order of the copies and with repeats kept, so a test can tell one copy of an
        // address from two.
        std::vector<platform::foundation::URL> copied;
    };

    std::vector<platform::foundation::URL> copied() const {
        std::lock_guard lock(record_->mutex);
        return record_->copied;
    }

    PasteboardClient client() const {
        return PasteboardClient{.copyURL = [record = record_](platform::foundation::URL url) {
            return copy(record, std::move(url));
        }};
    }

  private:
    static asio::awaitable<void> copy(std::shared_ptr<Record> record,
                                      platform::foundation::URL url) {
        std::lock_guard lock(record->mutex);
        record->copied.push_back(std::move(url));
        co_return;
    }

    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// Every client a test double, and a registry of shared values of the test's
// own (a new user-defaults file and an in-memory keychain).
struct Doubles {
    SafariDouble safari;
    TagsDouble tags;
    ImportDouble importer;
    PasteboardDouble pasteboard;

    std::function<void(platform::store::DependencyValues&)> prepare() {
        // Captures `this`, so the Doubles must still be alive and at the same address when the
        // closure runs. The clients it installs hold the records themselves and no longer need it.
        return [this](platform::store::DependencyValues& values) {
            // Delays run on the clock that the values already hold, so whoever controls that clock
            // decides when a delayed answer arrives.
            const auto clock = values.get<platform::store::ContinuousClockKey>();
            // Made anew on each run of the closure, so two stores prepared from the same doubles
            // do not share stored values.
            values.set<platform::store::SharedRegistryKey>(
                platform::store::SharedRegistry::temporary());
            // Has to come before the four doubles: they replace whatever it sets under their keys,
            // and in the opposite order it could replace them.
            setUnimplementedClients(values);
            values.set<SafariClientKey>(safari.client());
            values.set<TagsClientKey>(tags.client(clock));
            values.set<ImportClientKey>(importer.client(clock));
            values.set<PasteboardClientKey>(pasteboard.client());
        };
    }
};

}  // namespace zavro::testing
