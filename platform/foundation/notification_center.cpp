/*
 * Keeps a list of registrations and calls the matching ones when a name is posted. post copies the
 * matches under the mutex and runs their handlers after releasing it, so a handler may add, remove
 * or post without deadlock. Shared ownership keeps a copied Observation valid after its removal,
 * and its alive flag, cleared by removeIf, stops later calls to it.
 */
#include "platform/foundation/notification_center.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kxp {

namespace {
struct Observation {
    const void* observer;
    std::string name;
    const void* object;
    NotificationCenter::Handler handler;
    std::atomic<bool> alive{true};
};
}  // namespace

struct NotificationCenter::Impl {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Observation>> observations;

    template <class Pred>
    void removeIf(Pred pred) {
        // Destroying a handler can run destructors of what it captured, and one that calls back
        // into the center would deadlock on the held mutex.
        std::vector<std::shared_ptr<Observation>> dropped;  // handlers die outside the lock
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto& v = observations;
            for (auto it = v.begin(); it != v.end();) {
                if (pred(**it)) {
                    (*it)->alive = false;
                    dropped.push_back(std::move(*it));
                    it = v.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
};

NotificationCenter::NotificationCenter() : impl_(new Impl) {}
NotificationCenter::~NotificationCenter() { delete impl_; }

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may unregister from static destructors.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

// The same registration added twice is kept twice, and its handler then runs twice per post.
void NotificationCenter::addObserver(const void* observer, const std::string& name, const void* object,
                                     Handler handler) {
    if (!handler) return;
    auto o = std::make_shared<Observation>();
    o->observer = observer;
    o->name = name;
    o->object = object;
    o->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->observations.push_back(std::move(o));
}

void NotificationCenter::removeObserver(const void* observer) {
    impl_->removeIf([observer](const Observation& o) { return o.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name, const void* object) {
    impl_->removeIf([&](const Observation& o) {
        // A given sender matches only registrations made for that sender; one made with nullptr
        // stays.
        return o.observer == observer && (name.empty() || o.name == name) && (object == nullptr || o.object == object);
    });
}

void NotificationCenter::post(const std::string& name, const void* object, Dictionary userInfo) {
    Notification n{name, object, std::move(userInfo)};
    std::vector<std::shared_ptr<Observation>> targets;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (const auto& o : impl_->observations) {
            // A post with a nullptr object reaches only registrations that accept any sender.
            if (o->name == name && (o->object == nullptr || o->object == object)) targets.push_back(o);
        }
    }
    for (const auto& o : targets) {
        // Checked just before each call, since an earlier handler or another thread may have
        // removed this one. A handler added during the delivery is not in targets and first hears
        // a later post.
        if (o->alive.load()) o->handler(n);
    }
}

int NotificationCenter::observationCount(const void* observer) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    int n = 0;
    for (const auto& o : impl_->observations) n += o->observer == observer ? 1 : 0;
    return n;
}

// An empty name is compared literally here, unlike in removeObserver, where it matches any name.
int NotificationCenter::observationCount(const void* observer, const std::string& name) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    int n = 0;
    for (const auto& o : impl_->observations) n += (o->observer == observer && o->name == name) ? 1 : 0;
    return n;
}

}  // namespace kxp
