/*
 * Loads, edits and saves a list of playback positions held as a single text value in the user
 * defaults. Nothing is cached between calls: a lookup parses the whole text, and a change parses
 * it, edits the vector and writes all of it back through save. The order of the lines is the order
 * of recency, so trimming from the back drops the oldest.
 */
#include "core/KXPositionMemory.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace {

// One line an item, most recent first: the digest, a tab, milliseconds.
struct Entry {
    std::string digest;
    int64_t milliseconds = 0;
};

constexpr size_t kDigestLength = 64;  // SHA-256 in hex

std::string digestOf(const std::string& key) {
    gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), static_cast<gssize>(key.size()));
    std::string out = hex ? hex : "";
    g_free(hex);
    return out;
}

// Accepts a line only if the tab is at index 64 and everything before it is lowercase hex; a
// missing tab gives npos and fails the same test.
std::optional<Entry> parseLine(const std::string& line) {
    const size_t tab = line.find('\t');
    if (tab != kDigestLength || line.find_first_not_of("0123456789abcdef") != tab) return std::nullopt;
    const std::string number = line.substr(tab + 1);
    // Twelve digits at most keep strtoll far from overflow, and a sign or a space is refused.
    if (number.empty() || number.size() > 12 || number.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return Entry{line.substr(0, tab), std::strtoll(number.c_str(), nullptr, 10)};
}

std::vector<Entry> load() {
    const std::string text = kxp::UserDefaults::standardUserDefaults().stringForKey(KXPositionMemory::kDefaultsKey);
    std::vector<Entry> entries;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        auto entry = parseLine(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (!entry) {
            kxp::NSLog("KXPositionMemory: the kept positions are damaged; they are forgotten");
            // One bad line, even an empty one in the middle, discards the whole list; the stored
            // text stays until the next save replaces or removes it.
            return {};
        }
        entries.push_back(*entry);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return entries;
}

void save(const std::vector<Entry>& entries) {
    auto& defaults = kxp::UserDefaults::standardUserDefaults();
    if (entries.empty()) {
        defaults.removeObjectForKey(KXPositionMemory::kDefaultsKey);
    } else {
        std::string text;
        for (const auto& e : entries) text += e.digest + "\t" + std::to_string(e.milliseconds) + "\n";
        defaults.setString(text, KXPositionMemory::kDefaultsKey);
    }
    defaults.synchronize();
}

void erase(std::vector<Entry>& entries, const std::string& digest) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.digest == digest; }),
                  entries.end());
}

}  // namespace

bool KXPositionMemory::isNearEnd(double seconds, double duration) {
    // For 60 s the margin is 60 / 20 = 3 s, so 57 s counts as the end; for 3600 s it is capped at
    // 10 s, so 3590 s does.
    return seconds >= duration - std::min(kNearEnd, duration / 20);
}

double KXPositionMemory::positionForKey(const std::string& key) {
    if (key.empty()) return 0;
    const std::string digest = digestOf(key);
    for (const auto& e : load()) {
        if (e.digest == digest) return static_cast<double>(e.milliseconds) / 1000.0;
    }
    return 0;
}

void KXPositionMemory::setPosition(double seconds, double duration, const std::string& key, size_t capacity) {
    if (key.empty()) return;
    auto entries = load();
    const std::string digest = digestOf(key);
    // Erased before the position is judged: one not worth keeping thus forgets the key, and one
    // kept moves to the front without a duplicate.
    erase(entries, digest);
    const bool worthKeeping = std::isfinite(seconds) && std::isfinite(duration) && duration > 0 &&
                              seconds >= kNearStart && !isNearEnd(seconds, duration);
    if (worthKeeping && capacity > 0) {
        entries.insert(entries.begin(), Entry{digest, static_cast<int64_t>(std::llround(seconds * 1000))});
        if (entries.size() > capacity) entries.resize(capacity);
    }
    save(entries);
}

void KXPositionMemory::removePositionForKey(const std::string& key) {
    if (key.empty()) return;
    auto entries = load();
    erase(entries, digestOf(key));
    save(entries);
}

void KXPositionMemory::clear() { save({}); }
