#pragma once
// NSUserDefaults: a small persisted key-value store.
// File: $KX_USER_DEFAULTS_PATH, else $XDG_CONFIG_HOME (or ~/.config)/<app>/defaults.
// Text, one entry a line under a "kxdefaults 1" header, checked strictly on
// reading. A damaged or unreadable file is renamed to <path>.damaged-<UTC time>
// (logged once) and the store starts empty. synchronize writes a private
// temporary file in the same folder, fsyncs it and renames it over the file.
// Setters change memory only; synchronize persists.
#include <cstdint>
#include <string>

namespace kxp {

class UserDefaults {
public:
    static UserDefaults& standardUserDefaults();

    bool boolForKey(const std::string& key) const;  // missing: false
    void setBool(bool value, const std::string& key);
    int64_t integerForKey(const std::string& key) const;  // missing: 0
    void setInteger(int64_t value, const std::string& key);
    std::string stringForKey(const std::string& key) const;  // missing: ""
    void setString(const std::string& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Writes the store to its file; false (and logged) when it could not.
    bool synchronize();

    // Tests: forget the in-memory store and read the file again, as a new
    // process would (also picks up a changed KX_USER_DEFAULTS_PATH).
    void reloadFromDisk();
    std::string path() const;

    struct Impl;
private:
    UserDefaults();
    ~UserDefaults();
    Impl* impl_;
};

}  // namespace kxp
