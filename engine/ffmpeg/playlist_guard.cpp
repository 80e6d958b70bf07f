/*
 * Reads the text of HLS playlists and refuses a set of them that loops or grows too large. For
 * each playlist read, admit() lists its entries, resolves them against the base and turns them
 * into keys, then records who lists whom in listedBy_. Before a link is recorded, reaches() climbs
 * the earlier ones to see whether it would close a loop. The first playlist after a reset() also
 * supplies the subtitle renditions and variants, so it has to be the master and playlists have to
 * be admitted from parent to child.
 */
#include "engine/ffmpeg/playlist_guard.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

#include "engine/ffmpeg/input_checks.h"

namespace kxe::ff {

namespace {

// A CURLU handle has to go back through curl_url_cleanup, not delete.
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

// `url` as curl writes it back (scheme and host in lower case, dot segments
// removed), after `ref` was set on it when given; "" when curl refuses it.
std::string curlUrl(const std::string& url, const std::string* ref = nullptr) {
    UrlPtr u(curl_url());
    if (!u) return "";
    // Lets curl parse addresses whose scheme it can't transfer itself.
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) return "";
    // Setting a URL on a handle that already holds one resolves it as a reference: path
    // /a/b/m.m3u8 with ../v.m3u8 becomes /a/v.m3u8.
    if (ref && curl_url_set(u.get(), CURLUPART_URL, ref->c_str(), flags) != CURLUE_OK) return "";
    char* out = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return "";
    std::string text(out);
    curl_free(out);
    return text;
}

}  // namespace

// A local path that stat can't find is keyed by its text, so two spellings of it then count as two
// files. An address curl refuses is keyed as written.
std::string PlaylistGuard::keyOf(const std::string& url) {
    const std::string path = localPathOf(url);
    struct stat st {};
    if (!path.empty() && stat(path.c_str(), &st) == 0)
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    if (!path.empty()) return path;
    std::string normalised = curlUrl(url);
    return normalised.empty() ? url : normalised;
}

namespace {

// The value of URI="..." in a tag line, "" when it has none.
std::string uriAttribute(const std::string& line) {
    auto at = line.find("URI=\"");
    if (at == std::string::npos) return "";
    at += 5;
    auto end = line.find('"', at);
    return end == std::string::npos ? "" : line.substr(at, end - at);
}

// The value of NAME=VALUE or NAME="VALUE" in a tag line's attribute list,
// "" when it has none.
std::string attributeOf(const std::string& line, const std::string& name) {
    // Steps from attribute to attribute instead of searching for the name, so that a name inside a
    // quoted value isn't matched. In TYPE=AUDIO,NAME="a,b",DEFAULT=YES the comma in "a,b" doesn't
    // end the value: the next step starts at the first comma after the closing quote.
    size_t at = line.find(':');
    while (at != std::string::npos && at < line.size()) {
        ++at;  // past the ':' or ','
        const size_t eq = line.find('=', at);
        if (eq == std::string::npos) return "";
        const bool quoted = eq + 1 < line.size() && line[eq + 1] == '"';
        const size_t end = quoted ? line.find('"', eq + 2) : line.find(',', eq + 1);
        if (trimSpaces(line.substr(at, eq - at)) == name) {
            const size_t from = eq + (quoted ? 2 : 1);
            // A quote left open takes the rest of the line, where uriAttribute() gives "".
            return line.substr(from, (end == std::string::npos ? line.size() : end) - from);
        }
        at = quoted ? (end == std::string::npos ? end : line.find(',', end)) : end;
    }
    return "";
}

}  // namespace

std::vector<SubtitleRendition> subtitleRenditionsOf(const std::string& text, const std::string& base) {
    std::vector<SubtitleRendition> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trimSpaces(line);
        if (line.rfind("#EXT-X-MEDIA:", 0) != 0 || attributeOf(line, "TYPE") != "SUBTITLES") continue;
        const std::string uri = resolveReference(base, uriAttribute(line));
        // A rendition without a URI ends here too, as an empty reference resolves to "".
        if (uri.empty()) continue;
        out.push_back({uri, attributeOf(line, "LANGUAGE"), attributeOf(line, "NAME"), attributeOf(line, "DEFAULT") == "YES"});
    }
    return out;
}

std::vector<VariantStream> variantStreamsOf(const std::string& text, const std::string& base) {
    std::vector<VariantStream> out;
    std::istringstream lines(text);
    std::string line;
    std::optional<VariantStream> pending;  // the last #EXT-X-STREAM-INF, waiting for its URI line
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trimSpaces(line);
        if (line.empty()) continue;
        // Drops the variants gathered so far as well, so the place of the audio line in the text
        // doesn't matter.
        if (line.rfind("#EXT-X-MEDIA:", 0) == 0 && attributeOf(line, "TYPE") == "AUDIO" && !uriAttribute(line).empty())
            return {};
        if (line.rfind("#EXT-X-STREAM-INF:", 0) == 0) {
            VariantStream v;
            // A missing BANDWIDTH reads as 0, which keeps the variant out of the list below.
            v.bandwidth = std::strtoll(attributeOf(line, "BANDWIDTH").c_str(), nullptr, 10);
            const std::string size = attributeOf(line, "RESOLUTION");
            // Half a size, such as "1280x", would leave the width set; both go back to 0.
            if (std::sscanf(size.c_str(), "%dx%d", &v.width, &v.height) != 2 || v.width <= 0 || v.height <= 0)
                v.width = v.height = 0;
            pending = v;
        } else if (line[0] != '#' && pending) {
            pending->uri = resolveReference(base, line);
            // Compared after resolving, so two spellings that resolve to the same text count once;
            // the first one's bandwidth and size stay.
            const bool seen = std::any_of(out.begin(), out.end(), [&](const VariantStream& v) { return v.uri == pending->uri; });
            if (!pending->uri.empty() && pending->bandwidth > 0 && !seen) out.push_back(*pending);
            pending.reset();
        }
    }
    return out;
}

std::vector<PlaylistEntry> playlistEntries(const std::string& text) {
    std::vector<PlaylistEntry> entries;
    std::istringstream lines(text);
    std::string line;
    bool variant = false;  // the next URI line is a variant's playlist
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trimSpaces(line);
        if (line.empty()) continue;
        if (line[0] != '#') {
            entries.push_back({line, variant});
            variant = false;
        } else if (line.rfind("#EXT-X-STREAM-INF:", 0) == 0) {
            // Holds across other tags until the next URI line uses it up.
            variant = true;
        } else if (line.rfind("#EXT-X-MEDIA:", 0) == 0 || line.rfind("#EXT-X-MAP:", 0) == 0) {
            const bool rendition = line.rfind("#EXT-X-MEDIA:", 0) == 0;
            std::string uri = uriAttribute(line);
            if (!uri.empty()) entries.push_back({uri, rendition});
        }
    }
    return entries;
}

std::string resolveReference(const std::string& base, const std::string& ref) {
    if (ref.empty()) return "";
    if (!schemeOf(ref).empty()) return ref;
    const std::string scheme = schemeOf(base);
    if (scheme.empty() || scheme == "file") {
        // An absolute path keeps the base's form: file: stays in front if the base had it.
        if (ref[0] == '/') return (scheme.empty() ? "" : "file:") + ref;
        const std::string path = localPathOf(base);
        const auto slash = path.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        // Dot segments stay in local results; keyOf() still sees one file, since it goes by device
        // and inode when the file exists.
        return (scheme.empty() ? "" : "file:") + dir + ref;
    }
    return curlUrl(base, &ref);
}

// Compares keys, so an address spelled differently from the playlist's entry can still match.
bool PlaylistGuard::listsAsSegment(const std::string& url) const { return segments_.count(keyOf(url)) > 0; }

void PlaylistGuard::reset() {
    listedBy_.clear();
    segments_.clear();
    playlists_ = 0;
    renditions_.clear();
    variants_.clear();
}

// Whether `target` lists `from`, or lists a playlist that does, and so on.
bool PlaylistGuard::reaches(const std::string& from, const std::string& target) const {
    // Climbs from an entry to the playlists listing it. If A lists B and B lists C, starting at C
    // finds B and then A. Keys already seen aren't queued again, so shared parents are climbed
    // once and the walk ends.
    std::set<std::string> seen{from};
    std::vector<std::string> todo{from};
    while (!todo.empty()) {
        const std::string at = todo.back();
        todo.pop_back();
        auto listed = listedBy_.find(at);
        if (listed == listedBy_.end()) continue;
        for (const std::string& parent : listed->second) {
            if (parent == target) return true;
            if (seen.insert(parent).second) todo.push_back(parent);
        }
    }
    return false;
}

std::string PlaylistGuard::admit(const std::string& url, const std::string& base, const std::string& text) {
    // Counted before the test: the 64th playlist passes and the 65th is refused. Repeated reads of
    // one playlist count each time.
    if (++playlists_ > kMaxPlaylists)
        return "the playlist nests or lists more than " + std::to_string(kMaxPlaylists) + " playlists";
    if (playlists_ == 1) {
        renditions_ = subtitleRenditionsOf(text, base);
        variants_ = variantStreamsOf(text, base);
    }
    const std::string key = keyOf(url);
    for (const PlaylistEntry& entry : playlistEntries(text)) {
        const std::string resolved = resolveReference(base, entry.uri);
        if (resolved.empty()) continue;
        const std::string child = keyOf(resolved);
        // Tested before the link goes in, which keeps listedBy_ free of loops. If M lists V and
        // V's text names M, admitting V finds M above it and refuses. Entries handled before the
        // refusal stay recorded until reset().
        if (child == key || reaches(key, child)) return "the playlist lists itself (" + resolved + " again)";
        if (!entry.playlist) segments_.insert(child);
        auto& parents = listedBy_[child];
        // A playlist may name the same entry several times; its key is kept once per entry.
        if (std::find(parents.begin(), parents.end(), key) == parents.end()) parents.push_back(key);
    }
    return "";
}

}  // namespace kxe::ff
