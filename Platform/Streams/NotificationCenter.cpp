#include "Platform/Streams/NotificationCenter.hpp"

#include <utility>

namespace platform::streams {

namespace {

Cancellable addObserver(const std::shared_ptr<detail::Subscribers<Notification>>& observers, std::string name,
                        const void* object, NotificationCenter::Handler handler) {
    return observers->add(
        [name = std::move(name), object, handler = std::move(handler)](const Notification& notification) {
            if (notification.name != name) return;
            if (object != nullptr && notification.object != object) return;
            handler(notification);
        });
}

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter();  // lives as long as the process
    return *center;
}

void NotificationCenter::post(const Notification& notification) const { observers_->send(notification); }

void NotificationCenter::post(std::string name, const void* object) const {
    post(Notification{std::move(name), object});
}

Cancellable NotificationCenter::observe(std::string name, const void* object, Handler handler) const {
    return addObserver(observers_, std::move(name), object, std::move(handler));
}

Stream<Notification> NotificationCenter::notifications(std::string name, const void* object) const {
    return Stream<Notification>(
        [observers = observers_, name = std::move(name), object](Stream<Notification>::Handler handler) {
            return addObserver(observers, name, object, std::move(handler));
        });
}

}  // namespace platform::streams
