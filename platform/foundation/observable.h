#pragma once
// Key-value observation of one value: every observer hears every change, in
// registration order. Main thread. Removing an observer, even from inside a
// notification, is safe.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kxp {

using ObservationToken = uint64_t;

template <class T>
class Observable {
public:
    using Handler = std::function<void(const T& newValue)>;

    explicit Observable(T initial = T{}) : value_(std::move(initial)) {}
    const T& value() const { return value_; }

    void set(T v) {
        value_ = std::move(v);
        auto snapshot = observers_;
        for (auto& o : snapshot) {
            if (o->alive) o->handler(value_);
        }
    }

    ObservationToken observe(Handler h) {
        auto e = std::make_shared<Entry>(Entry{++next_, std::move(h), true});
        observers_.push_back(e);
        return e->token;
    }

    void removeObserver(ObservationToken token) {
        for (auto it = observers_.begin(); it != observers_.end(); ++it) {
            if ((*it)->token == token) {
                (*it)->alive = false;
                observers_.erase(it);
                return;
            }
        }
    }

    size_t observerCount() const { return observers_.size(); }

private:
    struct Entry {
        ObservationToken token;
        Handler handler;
        bool alive;
    };
    T value_;
    std::vector<std::shared_ptr<Entry>> observers_;
    ObservationToken next_ = 0;
};

}  // namespace kxp
