#pragma once
// Where the viewer left each item, kept in the standard user defaults under
// "KXPlayerPositions" so that the next play of the item starts there.
// Items are known by a key (the host's identifier, or the address); what is
// stored is a SHA-256 digest of the key, never the key itself, since an
// address may carry a token. The most recently left item comes first and at
// most `capacity` items are kept: leaving one more forgets the oldest.
// A damaged entry is dropped whole and rebuilt, never trusted.
// Main thread only.
#include <cstddef>
#include <string>

class KXPositionMemory {
public:
    static constexpr const char* kDefaultsKey = "KXPlayerPositions";
    static constexpr size_t kDefaultCapacity = 100;
    // An item left this close to its end (seconds, or a twentieth of its
    // length when that is less) starts again from the beginning.
    static constexpr double kNearEnd = 10.0;
    // Nor is a position in its first second worth keeping.
    static constexpr double kNearStart = 1.0;

    // Seconds at which the item `key` was left; 0 when none is kept.
    static double positionForKey(const std::string& key);
    // Keeps `seconds` for `key` as the most recent item, or forgets the key
    // when the position is near the start or the end of `duration`, or the
    // duration is unknown (a live stream has none). Persists at once.
    static void setPosition(double seconds, double duration, const std::string& key,
                            size_t capacity = kDefaultCapacity);
    static void removePositionForKey(const std::string& key);
    // Forgets every item.
    static void clear();
    // True when `seconds` lies near enough to the end of `duration` that a
    // new play starts from the beginning instead.
    static bool isNearEnd(double seconds, double duration);
};
