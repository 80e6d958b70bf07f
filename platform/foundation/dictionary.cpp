/*
 * Typed reads over the stored map: a lookup never inserts the key, and conversion follows the type
 * actually held, so a missing key and a value that cannot convert give the same default.
 */
#include "platform/foundation/dictionary.h"

namespace kxp {

// An empty Value comes back both for a missing key and for a stored empty one; contains tells them
// apart.
Value Dictionary::get(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? Value{} : it->second;
}

int64_t Dictionary::integerForKey(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return 0;
    const Value& v = it->second;
    if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (auto i = std::get_if<int64_t>(&v)) return *i;
    if (auto d = std::get_if<double>(&v)) {
        // Out-of-range or NaN doubles would be undefined to convert.
        if (!(*d >= -9.2e18 && *d <= 9.2e18)) return 0;
        // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int64_t>(*d);
    }
    return 0;
}

double Dictionary::doubleForKey(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return 0.0;
    const Value& v = it->second;
    if (auto b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
    if (auto i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v)) return *d;
    return 0.0;
}

bool Dictionary::boolForKey(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return false;
    const Value& v = it->second;
    if (auto b = std::get_if<bool>(&v)) return *b;
    if (auto i = std::get_if<int64_t>(&v)) return *i != 0;
    // A fraction counts as true: 0.5 is true here, yet integerForKey reads it as 0.
    if (auto d = std::get_if<double>(&v)) return *d != 0.0;
    return false;
}

std::optional<std::string> Dictionary::stringForKey(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (auto s = std::get_if<std::string>(&it->second)) return *s;
    return std::nullopt;
}

}  // namespace kxp
