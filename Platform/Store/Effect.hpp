#pragma once

// Effects: what an update function asks the store to do after it has changed
// the state. See Store.hpp for how a feature uses them.

#include <asio/awaitable.hpp>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Store/CasePath.hpp"

namespace platform::store {

// The identifier of cancellable effects: an enumerator (a feature's own
// `enum class CancelID`), an integer or a text. Identifiers of different types
// never match.
template <class T>
concept EffectIDValue = std::is_enum_v<T> || std::is_integral_v<T> || std::same_as<T, std::string>;

template <class T>
concept EffectIDArgument = EffectIDValue<std::remove_cvref_t<T>>;

class EffectID {
  public:
    // Implicit, so that `CancelID::search` reads as an identifier.
    template <EffectIDArgument T>
    EffectID(T&& value)  // NOLINT
        : type_(typeid(std::remove_cvref_t<T>)),
          hash_(std::hash<std::remove_cvref_t<T>>{}(value)),
          value_(std::make_shared<const std::remove_cvref_t<T>>(std::forward<T>(value))),
          equal_([](const void* a, const void* b) {
              using Value = std::remove_cvref_t<T>;
              return *static_cast<const Value*>(a) == *static_cast<const Value*>(b);
          }) {}

    EffectID(const char* text) : EffectID(std::string(text)) {}  // NOLINT

    std::size_t hash() const { return hash_ ^ type_.hash_code(); }

    friend bool operator==(const EffectID& a, const EffectID& b) {
        return a.type_ == b.type_ && a.hash_ == b.hash_ && a.equal_(a.value_.get(), b.value_.get());
    }

  private:
    std::type_index type_;
    std::size_t hash_;
    std::shared_ptr<const void> value_;
    bool (*equal_)(const void*, const void*);
};

struct EffectIDHash {
    std::size_t operator()(const EffectID& id) const { return id.hash(); }
};

// How a running effect sends actions back. Callable from any thread: the
// action is queued on the main thread and delivered to the store there, unless
// the effect has been cancelled by then.
template <class Action>
class Send {
  public:
    explicit Send(std::function<void(Action)> deliver) : deliver_(std::move(deliver)) {}

    void operator()(Action action) const { deliver_(std::move(action)); }

    // The Send of a child feature: its actions wrapped into this one's.
    template <class Child, class Embed>
    Send<Child> map(Embed embed) const {
        return Send<Child>([deliver = deliver_, embed = std::move(embed)](Child child) {
            deliver(embed(std::move(child)));
        });
    }

  private:
    std::function<void(Action)> deliver_;
};

template <class Action>
class Effect {
  public:
    // A running effect: a coroutine run as a task on the store's task executor.
    using Operation = std::function<asio::awaitable<void>(Send<Action>)>;

    struct None {};
    struct Emit {
        Action action;
    };
    struct Run {
        Operation operation;
    };
    struct Merge {
        std::vector<Effect> effects;
    };
    struct Cancellable {
        EffectID id;
        bool cancelInFlight;
        std::vector<Effect> effect;  // exactly one
    };
    struct Cancel {
        EffectID id;
    };
    using Node = std::variant<None, Emit, Run, Merge, Cancellable, Cancel>;

    Effect() = default;

    // Nothing to do.
    static Effect none() { return Effect(); }

    // Sends `action` to the store right after the update function returns,
    // before any other action; several are delivered in the order returned.
    static Effect send(Action action) { return Effect(Emit{std::move(action)}); }

    // Runs `operation(send)`, a function returning asio::awaitable<void>, as a
    // task on the store's task executor, off the main thread in the running
    // extension. Capture by value: the function object lives as
    // long as the task. Errors other than cancellation must be caught inside;
    // one that escapes is reported as a programming error.
    template <std::invocable<Send<Action>> F>
    static Effect run(F operation) {
        static_assert(std::is_invocable_r_v<asio::awaitable<void>, F&, Send<Action>>,
                      "an effect's operation returns asio::awaitable<void>");
        return Effect(Run{Operation(std::move(operation))});
    }

    // Starts the effects in the order given.
    static Effect merge(std::vector<Effect> effects) {
        std::vector<Effect> kept;
        for (auto& effect : effects) {
            if (!effect.isNone()) {
                kept.push_back(std::move(effect));
            }
        }
        if (kept.empty()) {
            return none();
        }
        if (kept.size() == 1) {
            return std::move(kept.front());
        }
        return Effect(Merge{std::move(kept)});
    }
    template <std::same_as<Effect>... More>
    static Effect merge(Effect first, Effect second, More... more) {
        std::vector<Effect> effects;
        effects.reserve(2 + sizeof...(More));
        effects.push_back(std::move(first));
        effects.push_back(std::move(second));
        (effects.push_back(std::move(more)), ...);
        return merge(std::move(effects));
    }

    // Marks the tasks this effect starts with `id`, so that cancel(id) stops
    // them; with `cancelInFlight` the tasks already running under `id` are
    // cancelled first. Actions sent with send() are not tasks and always arrive.
    Effect cancellable(EffectID id, bool cancelInFlight = false) && {
        if (isNone()) {
            return none();
        }
        std::vector<Effect> inner;
        inner.push_back(std::move(*this));
        return Effect(Cancellable{std::move(id), cancelInFlight, std::move(inner)});
    }
    Effect cancellable(EffectID id, bool cancelInFlight = false) const& {
        return Effect(*this).cancellable(std::move(id), cancelInFlight);
    }

    // Cancels the running tasks marked with `id`: a pending sleep wakes at
    // once, and nothing they send (or queued before) is delivered any more.
    static Effect cancel(EffectID id) { return Effect(Cancel{std::move(id)}); }

    // This effect for a parent feature: every action it sends is wrapped by
    // `embed` (a function from Action to Parent).
    template <class Parent, class Embed>
    Effect<Parent> map(Embed embed) const {
        return std::visit(
            Overloaded{
                [](const None&) { return Effect<Parent>::none(); },
                [&](const Emit& emit) { return Effect<Parent>::send(embed(emit.action)); },
                [&](const Run& run) {
                    return Effect<Parent>::run(
                        [operation = run.operation, embed](Send<Parent> send) {
                            return operation(send.template map<Action>(embed));
                        });
                },
                [&](const Merge& merge) {
                    std::vector<Effect<Parent>> effects;
                    effects.reserve(merge.effects.size());
                    for (const auto& effect : merge.effects) {
                        effects.push_back(effect.template map<Parent>(embed));
                    }
                    return Effect<Parent>::merge(std::move(effects));
                },
                [&](const Cancellable& cancellable) {
                    return cancellable.effect.front().template map<Parent>(embed).cancellable(
                        cancellable.id, cancellable.cancelInFlight);
                },
                [](const Cancel& cancel) { return Effect<Parent>::cancel(cancel.id); },
            },
            node_);
    }

    bool isNone() const { return std::holds_alternative<None>(node_); }
    const Node& node() const { return node_; }

  private:
    explicit Effect(Node node) : node_(std::move(node)) {}

    Node node_;
};

}  // namespace platform::store
