/*
 * Keeps each option set as an entry in one append-only list, guarded by a mutex. The current value
 * of a key is not stored apart: the getters find it by walking the list from the newest entry, and
 * snapshot by folding it from the oldest. Results are copies, so a caller holds no part of the
 * list once the lock is released.
 */
#include "engine/api/options.h"

namespace kxe {

std::shared_ptr<Options> Options::defaultOptions() { return std::make_shared<Options>(); }

void Options::set(OptionCategory category, const std::string& key, std::variant<int64_t, std::string> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    history_.push_back(Option{category, key, std::move(value)});
}

std::optional<int64_t> Options::intValue(OptionCategory category, const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
        if (it->category == category && it->key == key) {
            if (auto* v = std::get_if<int64_t>(&it->value)) return *v;
            // The newest entry decides even when it holds the other type: after 1 and then a text,
            // intValue gives nothing rather than 1.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Options::stringValue(OptionCategory category, const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
        if (it->category == category && it->key == key) {
            if (auto* v = std::get_if<std::string>(&it->value)) return *v;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::vector<Option> Options::history() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return history_;
}

std::vector<Option> Options::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Option> out;
    for (const auto& o : history_) {
        bool found = false;
        for (auto& existing : out) {
            if (existing.category == o.category && existing.key == o.key) {
                // Overwrites in place, so a=1, b=2, a=3 comes out as a=3, b=2.
                existing.value = o.value;
                found = true;
                break;
            }
        }
        if (!found) out.push_back(o);
    }
    return out;
}

}  // namespace kxe
