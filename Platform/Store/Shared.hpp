#pragma once

// Shared values: state fields bound to a key, seen alike by every holder.
//
//   struct State {
//       Shared<std::string> language{UserDefaultsStorage{"appLanguage"}, ""};
//       Shared<bool> autoOpenLesson{UserDefaultsStorage{"appAutoOpenLesson"}, true};
//       Shared<std::vector<std::string>> languages{InMemoryStorage{"appLanguages"}};
//       Shared<std::string> storedToken{KeychainStorage{"appToken"}};
//   };
//
//   state.language = "fr";                       // a write, under the value's lock
//   state.courses.withLock([&](auto& list) { list.push_back(course); });
//   if (state.language == "") ...                // a read of the current value
//   state.courses.read([&](const auto& list) { ... });  // a look without a copy
//
// Each (storage, key) has one box in the registry of the dependency context
// where the holder was built (SharedRegistryKey): every holder of the key in
// that context reads and writes the same value, whichever thread it is on, and
// the observation closures that read it (Observation.hpp) run again when any
// holder changes it to another value.
//
// Storages:
// - user defaults: a string, Boolean or 64-bit integer under the key; the
//   default holds while the key is absent or holds a value of another type;
// - in memory: any copyable, equatable value, for the life of the registry;
//   it starts from the default of its first holder;
// - keychain: a string; no item reads as "" and writing "" removes the item.
//   The user defaults record which value the keychain is meant to hold,
//   never the value: under "<key>Record", "sha256:<hex digest>" of it, or
//   "none" after "" was written. Every write records first (the settings
//   saved), then asks the keychain once, with no read before it. A store or
//   a removal that the keychain does not confirm (it refuses, or gives no
//   answer in time, after which the call may still land) is logged, without
//   the value, and the written value stays in memory for the session; the
//   record has been written already, so a store that lands late matches it.
//   The record is read from the settings file as it stands whenever the
//   keychain is asked (another launch may have written it), and settings
//   that had to be set aside as unreadable count as the record "none".
//   The first read of a launch looks at every item under the key and takes
//   an unlocked one that matches the record (read once the keychain has
//   answered), and asks the keychain to remove every other unlocked one (a
//   value written over by a later write, a store that landed after it,
//   another collection's stale copy), never a matching one. Locked items are
//   unlocked to be read only when no unlocked one matches; else they are
//   left, and logged. With no record (settings of an earlier version), the
//   items' value is the value, and its digest is recorded; items of several
//   values name nobody: the record becomes "none" and they are removed. The
//   earlier version's flag "<key>RemovalPending" reads as the record "none"
//   and goes once a record is written.
//   On the first read a string that an earlier version left under the same
//   key in the user defaults moves into the keychain, as a store (recorded
//   first) when the keychain answers that it holds no item the record names;
//   it leaves the user defaults once the keychain holds it, or as soon as
//   another value is written (writing "" removes it whatever the keychain
//   answers), and at once when the record names another value. A copy that
//   cannot leave the file (it cannot be saved) is removed again at the next
//   write. When no keychain answers the read (or the item is locked), the
//   value reads as "" (or as the earlier version's copy, when the record
//   allows it) and the keychain is not asked again until the holder's
//   askKeychainAgainIfUnanswered() allows one more read.
//
// Copies of a holder hold the same box; assigning one holder to another makes
// it hold the other's box (a fresh state assigned over an old one binds the
// same keys, so nothing changes). A SharedSnapshotScope changes that for
// tests: copies (and moves) made while it lives hold a box of their own with
// the value at that moment, so a state copied "before" keeps its values
// (TestStore does this). Two holders compare equal when their current values
// are; a keychain value prints as <secret>.
//
// A keychain call blocks until the keychain answers or its deadline passes,
// under the value's lock. The calls of one access share one deadline
// (Keychain::deadlineFromNow(), taken once), so it waits one time limit in
// all: the first read (the read, and the removal of an item the record does
// not name or the move of an earlier version's copy) and every write.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Security/Keychain.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Platform/Store/Observation.hpp"

namespace platform::store {

// Where a shared value is kept, by key.
struct UserDefaultsStorage {
    std::string key;
};
struct InMemoryStorage {
    std::string key;
};
struct KeychainStorage {
    std::string key;
};

template <class T>
concept UserDefaultsValue =
    std::same_as<T, std::string> || std::same_as<T, bool> || std::same_as<T, std::int64_t>;

namespace detail {

enum class SharedKind { userDefaults, inMemory, keychain };

class SharedBoxBase {
  public:
    virtual ~SharedBoxBase() = default;
    // A secret's value is never printed.
    virtual bool isSecret() const { return false; }
    // Lets a value whose keychain read went unanswered ask once more, at its
    // next read, and says whether it did; other values ignore it.
    virtual bool askAgainIfUnanswered() { return false; }
    // Forgets a keychain value whose record another process has changed to
    // one that names another value, and says whether it did; other values
    // ignore it.
    virtual bool forgetIfEndedElsewhere() { return false; }
    // Whether the settings record that the keychain is meant to hold a value
    // other than `value` (and not that it holds none); false for other values.
    virtual bool recordNamesAnotherValueThan(std::string_view) { return false; }

  protected:
    std::mutex mutex_;
    ChangeChannel channel_;
};

template <class T>
class SharedBox : public SharedBoxBase {
  public:
    T get() {
        // Recorded before the value is read: a change that lands after the
        // read reaches this observation.
        channel_.recordRead();
        std::lock_guard lock(mutex_);
        return readLocked();
    }

    // Calls `reader` with the value under the lock: the value itself where
    // the box keeps it in memory, else a fresh read. Recorded like get().
    template <std::invocable<const T&> Reader>
    auto read(Reader&& reader) {
        channel_.recordRead();
        std::lock_guard lock(mutex_);
        if (const T* held = heldLocked()) return std::forward<Reader>(reader)(*held);
        const T value = readLocked();
        return std::forward<Reader>(reader)(value);
    }

    // Puts `value` in place under the lock, without reading the value it
    // replaces; holders hear of it when it differs from what they saw.
    void replace(T value) {
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            changed = writeLocked(std::move(value));
        }
        if (changed) {
            channel_.notifyChanged();
        }
    }

    // Changes the value under the lock; holders hear of it when it differs.
    template <std::invocable<T&> Mutation>
    void modify(Mutation&& mutation) {
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            T value = valueToModifyLocked();
            std::forward<Mutation>(mutation)(value);
            changed = writeLocked(std::move(value));
        }
        if (changed) {
            channel_.notifyChanged();
        }
    }

    // A box of its own holding the current value (a snapshot).
    std::shared_ptr<SharedBox<T>> detachedCopy();

  protected:
    virtual T readLocked() = 0;
    // The value as the box keeps it, when it keeps it in memory; null when a
    // read must fetch it.
    virtual const T* heldLocked() { return nullptr; }
    // The value a change starts from.
    virtual T valueToModifyLocked() { return readLocked(); }
    // Stores `value`; returns whether holders must be told of a change (a box
    // that tells them itself returns false).
    virtual bool writeLocked(T value) = 0;
};

template <class T>
class MemoryBox final : public SharedBox<T> {
  public:
    MemoryBox(T value, bool secret) : value_(std::move(value)), secret_(secret) {}
    bool isSecret() const override { return secret_; }

  private:
    T readLocked() override { return value_; }
    const T* heldLocked() override { return &value_; }
    bool writeLocked(T value) override {
        const bool changed = !(value_ == value);
        value_ = std::move(value);
        return changed;
    }

    T value_;
    const bool secret_;
};

template <class T>
std::shared_ptr<SharedBox<T>> SharedBox<T>::detachedCopy() {
    auto value = [&] {
        std::lock_guard lock(mutex_);
        return readLocked();
    }();
    return std::make_shared<MemoryBox<T>>(std::move(value), isSecret());
}

// Reads the user defaults afresh on every read; hears of every change to its
// key (its own writes and any other writer's) from the user defaults and
// tells its holders when the value they see differs.
template <UserDefaultsValue T>
class UserDefaultsBox final : public SharedBox<T>,
                              public std::enable_shared_from_this<UserDefaultsBox<T>> {
  public:
    static std::shared_ptr<UserDefaultsBox> make(std::shared_ptr<foundation::UserDefaults> defaults,
                                                 std::string key, T defaultValue);

  private:
    struct Token {};

  public:
    UserDefaultsBox(Token, std::shared_ptr<foundation::UserDefaults> defaults, std::string key,
                    T defaultValue)
        : defaults_(std::move(defaults)), key_(std::move(key)), default_(std::move(defaultValue)) {}

  private:
    T current() const;
    T readLocked() override { return current(); }
    bool writeLocked(T value) override;
    void keyChanged();

    const std::shared_ptr<foundation::UserDefaults> defaults_;
    const std::string key_;
    const T default_;
    foundation::UserDefaults::Observation observation_;
    // What the holders were last told; its own lock, since the user defaults
    // call back while a writer holds the box's lock.
    std::mutex seenMutex_;
    std::optional<T> seen_;
};

extern template class UserDefaultsBox<std::string>;
extern template class UserDefaultsBox<bool>;
extern template class UserDefaultsBox<std::int64_t>;

class KeychainBox final : public SharedBox<std::string> {
  public:
    // Settings that had to be set aside as unreadable when they were loaded
    // count as a record of "none", written at once.
    KeychainBox(std::shared_ptr<security::Keychain> keychain,
                std::shared_ptr<foundation::UserDefaults> defaults, std::string key);

    bool isSecret() const override { return true; }
    bool askAgainIfUnanswered() override;
    bool forgetIfEndedElsewhere() override;
    bool recordNamesAnotherValueThan(std::string_view value) override;

  private:
    using Deadline = security::Keychain::Deadline;

    // What the record holds for `value`: its digest, or "none" for "".
    static std::string recordOf(std::string_view value);

    std::string readLocked() override;
    std::string valueToModifyLocked() override;
    bool writeLocked(std::string value) override;
    void loadLocked();
    // The first read found items that are not the recorded value.
    void removeUnrecordedItemsLocked(const std::vector<std::string>& ids, Deadline deadline);
    // The first read found no recorded item: the earlier version's copy, if
    // any, moves into the keychain.
    void moveLegacyCopyLocked(std::string legacy, Deadline deadline);
    void storeLocked(Deadline deadline);
    void removeLocked(Deadline deadline);
    // The recorded value's record, as the settings file holds it at this
    // moment (another process may have written it since this one loaded the
    // settings), or as this process wrote it while its save has failed; none
    // when nothing is recorded (settings of an earlier version without the
    // removal flag). Every decision over the keychain's items reads it here,
    // once the keychain has answered.
    std::optional<std::string> recordLocked();
    // Records `record` (saved at once) and drops the earlier version's flag.
    void setRecordLocked(const std::string& record);
    std::string recordKey() const { return key_ + "Record"; }
    std::string legacyRemovalKey() const { return key_ + "RemovalPending"; }
    // Removes an earlier version's copy from the user defaults; whether the
    // settings file no longer holds it.
    bool dropLegacyCopyLocked();
    // After a write: removes the earlier version's copy, unless
    // `keepCurrentValue` and it is the value written (which the keychain did
    // not take), logged either way.
    void dropLegacyCopyAfterWriteLocked(bool keepCurrentValue);

    const std::shared_ptr<security::Keychain> keychain_;
    // The record and the earlier version's copy are kept here.
    const std::shared_ptr<foundation::UserDefaults> defaults_;
    const std::string key_;
    // value_ is what holders read: the keychain answered, or the value was
    // written.
    bool loaded_ = false;
    // The last read got no answer (and nothing was written since); it is not
    // asked again until askAgainIfUnanswered() allows one more read.
    bool unanswered_ = false;
    bool mayAskAgain_ = false;
    // The earlier version's copy left the user defaults in memory, but the
    // settings file could not be saved without it.
    bool legacyLeft_ = false;
    std::string value_;
    // The record as this process last read or wrote it.
    std::optional<std::string> lastRecordSeen_;
};

}  // namespace detail

// The boxes of one dependency context, over its user defaults and keychain.
class SharedRegistry {
  public:
    SharedRegistry(std::shared_ptr<foundation::UserDefaults> userDefaults,
                   std::shared_ptr<security::Keychain> keychain);

    // The user's standard user defaults and the Secret Service keychain.
    static std::shared_ptr<SharedRegistry> live();
    // A new user-defaults file in a folder of its own under the temporary
    // folder, and an in-memory keychain.
    static std::shared_ptr<SharedRegistry> temporary();

    const std::shared_ptr<foundation::UserDefaults>& userDefaults() const { return userDefaults_; }
    const std::shared_ptr<security::Keychain>& keychain() const { return keychain_; }

    template <class T>
    std::shared_ptr<detail::SharedBox<T>> userDefaultsBox(const std::string& key, T defaultValue)
        requires UserDefaultsValue<T>
    {
        return box<T>(detail::SharedKind::userDefaults, key, [&] {
            return detail::UserDefaultsBox<T>::make(userDefaults_, key, std::move(defaultValue));
        });
    }

    template <class T>
    std::shared_ptr<detail::SharedBox<T>> inMemoryBox(const std::string& key, T defaultValue) {
        return box<T>(detail::SharedKind::inMemory, key, [&] {
            return std::make_shared<detail::MemoryBox<T>>(std::move(defaultValue), false);
        });
    }

    std::shared_ptr<detail::SharedBox<std::string>> keychainBox(const std::string& key) {
        return box<std::string>(detail::SharedKind::keychain, key, [&] {
            return std::make_shared<detail::KeychainBox>(keychain_, userDefaults_, key);
        });
    }

  private:
    template <class T, class Make>
    std::shared_ptr<detail::SharedBox<T>> box(detail::SharedKind kind, const std::string& key,
                                              Make make) {
        std::lock_guard lock(mutex_);
        auto& slot = boxes_[{kind, key}];
        if (!slot) {
            auto made = make();
            slot = made;
            return made;
        }
        auto typed = std::dynamic_pointer_cast<detail::SharedBox<T>>(slot);
        if (!typed) {
            throw std::logic_error("The shared key \"" + key + "\" is held with two value types");
        }
        return typed;
    }

    const std::shared_ptr<foundation::UserDefaults> userDefaults_;
    const std::shared_ptr<security::Keychain> keychain_;
    std::mutex mutex_;
    std::map<std::pair<detail::SharedKind, std::string>, std::shared_ptr<detail::SharedBoxBase>>
        boxes_;
};

// The registry of the dependency context: live values for the running
// extension, a temporary one for each other context (so every test process
// starts clean); a test overrides it for a fresh one in a scope.
struct SharedRegistryKey {
    using Value = std::shared_ptr<SharedRegistry>;
    static Value liveValue() { return SharedRegistry::live(); }
    static Value previewValue() { return SharedRegistry::temporary(); }
    static Value testValue() { return SharedRegistry::temporary(); }
};

// While it lives, copies of shared values made on this thread hold a box of
// their own with the current value.
class SharedSnapshotScope {
  public:
    SharedSnapshotScope();
    ~SharedSnapshotScope();
    SharedSnapshotScope(const SharedSnapshotScope&) = delete;
    SharedSnapshotScope& operator=(const SharedSnapshotScope&) = delete;

    static bool active();
};

namespace detail {

std::shared_ptr<SharedRegistry> currentRegistry();

}  // namespace detail

template <class T>
class Shared {
  public:
    using Value = T;

    Shared(UserDefaultsStorage storage, T defaultValue) requires UserDefaultsValue<T>
        : box_(detail::currentRegistry()->userDefaultsBox<T>(storage.key, std::move(defaultValue))) {}

    explicit Shared(InMemoryStorage storage, T defaultValue = T())
        : box_(detail::currentRegistry()->inMemoryBox<T>(storage.key, std::move(defaultValue))) {}

    explicit Shared(KeychainStorage storage) requires std::same_as<T, std::string>
        : box_(detail::currentRegistry()->keychainBox(storage.key)) {}

    // A moved-from holder keeps its box, so it stays usable.
    Shared(const Shared& other) : box_(copyOf(other.box_)) {}
    Shared(Shared&& other) : box_(copyOf(other.box_)) {}

    Shared& operator=(const Shared& other) {
        if (this != &other) {
            box_ = copyOf(other.box_);
        }
        return *this;
    }
    Shared& operator=(Shared&& other) {
        if (this != &other) {
            box_ = copyOf(other.box_);
        }
        return *this;
    }

    // Writes `value` for every holder.
    Shared& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    template <detail::NotWrappedIn<Shared> U>
        requires(!std::same_as<std::remove_cvref_t<U>, T>) && std::constructible_from<T, U&&>
    Shared& operator=(U&& value) {
        set(T(std::forward<U>(value)));
        return *this;
    }

    // The current value; inside an observation closure the read is recorded.
    T get() const { return box_->get(); }
    operator T() const { return get(); }  // NOLINT

    // Calls `reader` with the current value and returns what it returns: a
    // look at a large value (a list, say) without copying it. The value's
    // lock is held meanwhile, so `reader` must not touch this value through
    // any holder; inside an observation closure the read is recorded.
    template <std::invocable<const T&> Reader>
    auto read(Reader&& reader) const {
        return box_->read(std::forward<Reader>(reader));
    }

    // `shared->member`: a member of a copy of the current value.
    class Arrow {
      public:
        explicit Arrow(T value) : value_(std::move(value)) {}
        const T* operator->() const { return &value_; }

      private:
        T value_;
    };
    Arrow operator->() const { return Arrow(get()); }

    void set(T value) { box_->replace(std::move(value)); }

    // Reads, changes and writes the value under its lock, so that no other
    // holder's write lands in between. `mutation` must not touch this value
    // through another holder.
    template <std::invocable<T&> Mutation>
    void withLock(Mutation&& mutation) {
        box_->modify(std::forward<Mutation>(mutation));
    }

    // A keychain value whose read went unanswered asks the keychain once
    // more, at its next read (the popover allows that once per opening), and
    // says so; other values are left as they are and say no.
    bool askKeychainAgainIfUnanswered() const { return box_->askAgainIfUnanswered(); }

    // A keychain value that this process holds, whose record another process
    // has changed since this one last read or wrote it, to a record that
    // does not name the value (a log-out, another user's sign-in), reads as
    // "" from now on: that process's change stands. Says whether it did.
    // The keychain is not asked and the record is left as it is. Other
    // values are left as they are and say no.
    bool forgetKeychainValueIfEndedElsewhere() const { return box_->forgetIfEndedElsewhere(); }
    // Whether a keychain value's record (in the settings, read without asking
    // the keychain) names another value than `value`: one written earlier,
    // perhaps by an earlier launch whose keychain read went unanswered in
    // this one. "" is recorded as none, and no record names no value; other
    // values say no.
    bool recordNamesAnotherValueThan(std::string_view value) const {
        return box_->recordNamesAnotherValueThan(value);
    }

    // Whether two holders share one box (a snapshot shares none).
    bool sharesStorageWith(const Shared& other) const { return box_ == other.box_; }

    friend bool operator==(const Shared& a, const Shared& b) { return a.get() == b.get(); }

    template <detail::NotWrappedIn<Shared> U>
        requires requires(const T& t, const U& u) {
            { t == u } -> std::convertible_to<bool>;
        }
    friend bool operator==(const Shared& a, const U& b) {
        return a.get() == b;
    }

    // A secret (a keychain value) prints as <secret>.
    friend std::ostream& operator<<(std::ostream& out, const Shared& shared)
        requires requires(std::ostream& o, const T& t) { o << t; }
    {
        if (shared.box_->isSecret()) {
            return out << "<secret>";
        }
        UntrackedScope untracked;
        return out << shared.box_->get();
    }

  private:
    static std::shared_ptr<detail::SharedBox<T>> copyOf(
        const std::shared_ptr<detail::SharedBox<T>>& box) {
        return SharedSnapshotScope::active() ? box->detachedCopy() : box;
    }

    std::shared_ptr<detail::SharedBox<T>> box_;
};

}  // namespace platform::store
