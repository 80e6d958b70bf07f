#pragma once
// A small user-info dictionary: text keys, plain values.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace kxp {

using Value = std::variant<std::monostate, bool, int64_t, double, std::string>;

class Dictionary {
public:
    Dictionary() = default;
    Dictionary(std::initializer_list<std::pair<const std::string, Value>> init) : values_(init) {}

    void set(const std::string& key, Value v) { values_[key] = std::move(v); }
    bool contains(const std::string& key) const { return values_.count(key) != 0; }
    Value get(const std::string& key) const;
    // NSNumber-style reads: a bool, integer or double converts; anything else is 0.
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    const std::map<std::string, Value>& values() const { return values_; }
    bool empty() const { return values_.empty(); }

private:
    std::map<std::string, Value> values_;
};

}  // namespace kxp
