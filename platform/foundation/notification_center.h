#pragma once
// NSNotificationCenter: synchronous delivery on the posting thread, in
// registration order. An observer may remove itself or others during a
// delivery; a removed observer is not called again, even within that delivery.
#include <functional>
#include <string>

#include "platform/foundation/dictionary.h"

namespace kxp {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity
    Dictionary userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // `observer` is an identity key for removal (usually `this`); `object`
    // nullptr means any sender. Handlers capture weak references themselves.
    void addObserver(const void* observer, const std::string& name, const void* object, Handler handler);
    // Every registration of the observer.
    void removeObserver(const void* observer);
    // Registrations of the observer for that name ("" = any name) and sender
    // (nullptr = any sender).
    void removeObserver(const void* observer, const std::string& name, const void* object);

    void post(const std::string& name, const void* object, Dictionary userInfo = {});

    // Registrations for an observer (tests check subscriptions with it).
    int observationCount(const void* observer) const;
    int observationCount(const void* observer, const std::string& name) const;

    struct Impl;
    NotificationCenter();
    ~NotificationCenter();
private:
    Impl* impl_;
};

}  // namespace kxp
