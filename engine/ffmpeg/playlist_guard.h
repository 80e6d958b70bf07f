#pragma once
// Which playlist lists which, while an open reads them. FFmpeg's hls opens
// every playlist a master names, and a variant that is itself a master adds
// its own: a playlist that lists itself, or one that lists it, would be read
// without end. A playlist may list one variant twice, and variants may share
// segments: only a playlist reached again through its own entries is a loop.
//
// Owned by the open's interrupt watch; used on the thread that opens.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kxe::ff {

// A subtitle rendition a master playlist names (#EXT-X-MEDIA with
// TYPE=SUBTITLES): its playlist's address, resolved, and what it says of it.
struct SubtitleRendition {
    std::string uri;
    std::string language, name;
    bool isDefault = false;
};
// The subtitle renditions of a playlist's text, in order; `base` is where
// its entries are relative to.
std::vector<SubtitleRendition> subtitleRenditionsOf(const std::string& text, const std::string& base);

// A variant a master playlist names (#EXT-X-STREAM-INF and the URI line
// after it): its playlist's address, resolved, its BANDWIDTH in bits a
// second and its RESOLUTION (0 x 0 when it says none).
struct VariantStream {
    std::string uri;
    int64_t bandwidth = 0;
    int width = 0, height = 0;
};
// The variants of a playlist's text, in order, each address once. None when
// the sound comes apart from them (an audio #EXT-X-MEDIA with a URI): a
// variant's playlist alone would play silent.
std::vector<VariantStream> variantStreamsOf(const std::string& text, const std::string& base);

class PlaylistGuard {
public:
    // Playlists an open may read before it is taken for a runaway nesting.
    static constexpr int kMaxPlaylists = 64;

    // What `url` names: a local file by device and inode (one file under
    // several names is one), anything else by its normalised text.
    static std::string keyOf(const std::string& url);

    // `url` was read as a playlist holding `text`; `base` is where its
    // entries are relative to (its address after redirects). Returns why it
    // is refused ("": admitted).
    std::string admit(const std::string& url, const std::string& base, const std::string& text);

    // Whether a playlist read so far lists `url` as a segment (or its
    // initialisation section), not as a playlist.
    bool listsAsSegment(const std::string& url) const;

    int playlists() const { return playlists_; }
    // The subtitle renditions of the first playlist admitted (the master):
    // FFmpeg's hls plays none of them.
    const std::vector<SubtitleRendition>& subtitleRenditions() const { return renditions_; }
    // The variants of the first playlist admitted (the master).
    const std::vector<VariantStream>& variantStreams() const { return variants_; }
    void reset();

private:
    bool reaches(const std::string& from, const std::string& target) const;

    std::map<std::string, std::vector<std::string>> listedBy_;  // entry key -> keys of the playlists listing it
    std::set<std::string> segments_;                            // keys of the entries listed as segments
    int playlists_ = 0;
    std::vector<SubtitleRendition> renditions_;
    std::vector<VariantStream> variants_;
};

struct PlaylistEntry {
    std::string uri;  // as written
    bool playlist;    // a variant or rendition; otherwise a segment
};
// The entries a playlist lists, in order: its URI lines, the URI of its
// renditions and of its initialisation sections.
std::vector<PlaylistEntry> playlistEntries(const std::string& text);

// `ref` resolved against `base` (a URL, a file: URL or a plain path); "" when
// it cannot be.
std::string resolveReference(const std::string& base, const std::string& ref);

}  // namespace kxe::ff
