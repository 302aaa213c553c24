#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Streams/Cancellable.hpp"

namespace platform::streams::detail {

// The handlers subscribed to one source, called in the order they subscribed.
// A handler may subscribe or cancel (itself or others) while being called:
// one delivery goes to the handlers subscribed when it started, minus those
// cancelled meanwhile. The list may be destroyed meanwhile, too.
template <class Value>
class Subscribers : public std::enable_shared_from_this<Subscribers<Value>> {
public:
    using Handler = std::function<void(const Value&)>;

    static std::shared_ptr<Subscribers> make() { return std::shared_ptr<Subscribers>(new Subscribers()); }

    Cancellable add(Handler handler) {
        auto entry = std::make_shared<Entry>(Entry{std::move(handler), true});
        entries_.push_back(entry);
        return Cancellable([list = this->weak_from_this(), weakEntry = std::weak_ptr<Entry>(entry)] {
            const auto entry = weakEntry.lock();
            if (!entry) return;
            entry->active = false;
            if (const auto self = list.lock()) self->erase(entry.get());
        });
    }

    void send(const Value& value) {
        const auto keepAlive = this->shared_from_this();
        const auto delivery = entries_;
        for (const auto& entry : delivery) {
            if (entry->active) entry->handler(value);
        }
    }

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Handler handler;
        bool active;
    };

    Subscribers() = default;

    void erase(const Entry* entry) {
        std::erase_if(entries_, [entry](const std::shared_ptr<Entry>& e) { return e.get() == entry; });
    }

    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace platform::streams::detail
