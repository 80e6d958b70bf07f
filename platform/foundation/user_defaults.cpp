/*
 * Keeps booleans, integers and texts in a map in memory, guarded by one mutex, and moves them to
 * and from a strictly checked text file. Loading takes over the parsed map only when every line
 * was good; otherwise the file is set aside and the map stays empty. Getters and setters work on
 * the map alone, so a change not followed by synchronize is lost on reloadFromDisk or when the
 * process ends.
 */
#include "platform/foundation/user_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"

// File format, one entry a line, UTF-8 text:
//   kxdefaults 1
//   <type> TAB <key> TAB <value>
// type: b (value 0 or 1), i (signed decimal 64-bit), s (text). Keys and text
// escape backslash, tab, CR, LF as \\ \t \r \n and other control bytes as \xHH.
// Anything else, including a missing final newline, marks the file damaged.

namespace kxp {

namespace {

constexpr const char* kHeader = "kxdefaults 1";
constexpr size_t kMaxFileSize = 16u << 20;

// Keeps a key or text on one line and free of tabs, which parse relies on to split entries.
// Reading bytes as unsigned char lets UTF-8 bytes from 0x80 up pass unchanged; as negative values
// they would count as control bytes.
std::string escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// Undoes escape, and gives nullopt for anything malformed, such as a lone backslash at the end, so
// that parse refuses the file instead of loading a changed value.
std::optional<std::string> unescape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return std::nullopt;  // raw control bytes are never written
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (++i >= s.size()) return std::nullopt;
        switch (s[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'x': {
                if (i + 2 >= s.size()) return std::nullopt;
                int hi = hexDigitValue(static_cast<unsigned char>(s[i + 1]));
                int lo = hexDigitValue(static_cast<unsigned char>(s[i + 2]));
                if (hi < 0 || lo < 0) return std::nullopt;
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

// Accepts an optional '-' and decimal digits, nothing else. The limit of 20 characters just fits
// the lowest 64-bit value, -9223372036854775808. The digit check comes before strtoll because that
// would also take leading spaces and a '+'.
std::optional<int64_t> parseInteger(const std::string& s) {
    if (s.empty() || s.size() > 20) return std::nullopt;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    for (size_t j = i; j < s.size(); ++j) {
        if (s[j] < '0' || s[j] > '9') return std::nullopt;
    }
    // strtoll leaves errno alone on success, so an old ERANGE would make a good number look out of
    // range.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == ERANGE || end != s.c_str() + s.size()) return std::nullopt;
    return static_cast<int64_t>(v);
}

// Parses the whole file; on failure `error` says why.
std::optional<std::map<std::string, Value>> parse(const std::string& text, std::string& error) {
    std::map<std::string, Value> out;
    // The final newline shows that the last line is whole, and it guarantees that the find below
    // meets a newline for each line, so nl is never npos.
    if (text.empty() || text.back() != '\n') {
        error = "truncated";
        return std::nullopt;
    }
    size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        auto fail = [&](const char* why) {
            error = std::string(why) + " at line " + std::to_string(lineNo);
            return std::nullopt;
        };
        if (lineNo == 1) {
            if (line != kHeader) return fail("unknown header");
            continue;
        }
        // With i, count and 42 separated by tabs, t1 is 1 and t2 is 7, so the key is the 5
        // characters from 2 and the value starts at 8.
        size_t t1 = line.find('\t');
        size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos || line.find('\t', t2 + 1) != std::string::npos) return fail("bad field count");
        std::string type = line.substr(0, t1);
        auto key = unescape(line.substr(t1 + 1, t2 - t1 - 1));
        std::string raw = line.substr(t2 + 1);
        if (!key || key->empty()) return fail("bad key");
        // Compared after unescaping, so two spellings of one key collide as well. serialize walks
        // a map and cannot write a key twice.
        if (out.count(*key)) return fail("duplicate key");
        if (type == "b") {
            if (raw != "0" && raw != "1") return fail("bad boolean");
            out[*key] = raw == "1";
        } else if (type == "i") {
            auto v = parseInteger(raw);
            if (!v) return fail("bad integer");
            out[*key] = *v;
        } else if (type == "s") {
            auto v = unescape(raw);
            if (!v) return fail("bad text");
            out[*key] = *v;
        } else {
            return fail("unknown type");
        }
    }
    return out;
}

// The map's sorted order makes equal contents give equal bytes. The setters store no types but
// these three.
std::string serialize(const std::map<std::string, Value>& values) {
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [key, v] : values) {
        if (auto b = std::get_if<bool>(&v)) {
            out += "b\t" + escape(key) + "\t" + (*b ? "1" : "0") + "\n";
        } else if (auto i = std::get_if<int64_t>(&v)) {
            out += "i\t" + escape(key) + "\t" + std::to_string(*i) + "\n";
        } else if (auto s = std::get_if<std::string>(&v)) {
            out += "s\t" + escape(key) + "\t" + escape(*s) + "\n";
        }
    }
    return out;
}

// Missing is kept apart from Failed because a file that does not exist yet is a normal first
// start, not damage to log and set aside.
enum class ReadResult { Ok, Missing, Failed };

ReadResult readFile(const std::string& path, std::string& text, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ReadResult::Missing;
        error = std::strerror(errno);
        return ReadResult::Failed;
    }
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return ReadResult::Failed;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > kMaxFileSize) {
            error = "too large";
            ::close(fd);
            return ReadResult::Failed;
        }
    }
    ::close(fd);
    return ReadResult::Ok;
}

// The folder to create before saving: "/a/b" gives "/a", "/a" gives "/", and a bare name gives
// ".".
std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

// The mutex guards path and values. load and save do not lock it themselves: their callers hold
// it, but for the constructor, where no other thread can know the object yet.
struct UserDefaults::Impl {
    mutable std::mutex mutex;
    std::string path;
    std::map<std::string, Value> values;

    static std::string resolvePath() {
        const char* p = std::getenv("KX_USER_DEFAULTS_PATH");
        if (p && *p) return p;
        return pathByAppendingComponent(configDirectory(), "defaults");
    }

    // Moves the bad file out of the way, so that the next save cannot replace it. When the rename
    // fails the file stays, and the next save that succeeds does replace it.
    void setAside(const std::string& why) {
        char stamp[32];
        std::time_t t = std::time(nullptr);
        struct tm tm;
        gmtime_r(&t, &tm);
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
        std::string target = path + ".damaged-" + stamp;
        struct stat st;
        // Never overwrite an earlier set-aside file.
        for (int n = 1; ::lstat(target.c_str(), &st) == 0 && n < 1000; ++n) {
            target = path + ".damaged-" + stamp + "-" + std::to_string(n);
        }
        if (::rename(path.c_str(), target.c_str()) == 0) {
            NSLog("UserDefaults: %s is damaged (%s); set aside as %s, starting empty", path.c_str(), why.c_str(),
                  target.c_str());
        } else {
            NSLog("UserDefaults: %s is damaged (%s) and could not be set aside (%s); starting empty", path.c_str(),
                  why.c_str(), std::strerror(errno));
        }
    }

    void load() {
        path = resolvePath();
        values.clear();
        std::string text, error;
        switch (readFile(path, text, error)) {
            case ReadResult::Missing: return;
            case ReadResult::Failed: setAside("unreadable: " + error); return;
            case ReadResult::Ok: break;
        }
        auto parsed = parse(text, error);
        if (!parsed) {
            setAside(error);
            return;
        }
        values = std::move(*parsed);
    }

    // Runs with the caller's lock held until the file is written, so getters and setters on other
    // threads wait for the disk.
    bool save() {
        std::string dir = parentOf(path);
        if (!createDirectories(dir)) {
            NSLog("UserDefaults: cannot create %s: %s", dir.c_str(), std::strerror(errno));
            return false;
        }
        // The result is an errno value, hence strerror(err) rather than errno. Mode 0600 lets only
        // the owner read and write the file.
        const int err = writeFileAtomically(path, serialize(values), AtomicReplace::Replace, 0600);
        if (err != 0) {
            NSLog("UserDefaults: cannot write %s: %s", path.c_str(), std::strerror(err));
            return false;
        }
        return true;
    }
};

UserDefaults::UserDefaults() : impl_(new Impl) { impl_->load(); }
UserDefaults::~UserDefaults() { delete impl_; }

UserDefaults& UserDefaults::standardUserDefaults() {
    // Made once, even when several threads call first, and never deleted, so it can still be used
    // by code that runs while the program's statics are destroyed.
    static UserDefaults* instance = new UserDefaults();
    return *instance;
}

// Converts across types: an integer is true unless 0, and a text is true only as "YES", "1" or
// "true", with case counting, so "yes" is false.
bool UserDefaults::boolForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->values.find(key);
    if (it == impl_->values.end()) return false;
    if (auto b = std::get_if<bool>(&it->second)) return *b;
    if (auto i = std::get_if<int64_t>(&it->second)) return *i != 0;
    if (auto s = std::get_if<std::string>(&it->second)) return *s == "YES" || *s == "1" || *s == "true";
    return false;
}

void UserDefaults::setBool(bool value, const std::string& key) {
    // An empty key is ignored here and in the other setters: parse refuses one, so writing it
    // would make the whole file count as damaged on the next load.
    if (key.empty()) return;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->values[key] = value;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->values.find(key);
    if (it == impl_->values.end()) return 0;
    if (auto b = std::get_if<bool>(&it->second)) return *b ? 1 : 0;
    if (auto i = std::get_if<int64_t>(&it->second)) return *i;
    // The whole text must be a number: "42" gives 42, "42px" gives 0.
    if (auto s = std::get_if<std::string>(&it->second)) return parseInteger(*s).value_or(0);
    return 0;
}

void UserDefaults::setInteger(int64_t value, const std::string& key) {
    if (key.empty()) return;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->values[key] = value;
}

// Unlike the two getters above, does not convert: a stored 42 or true reads as an empty string.
std::string UserDefaults::stringForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->values.find(key);
    if (it == impl_->values.end()) return "";
    if (auto s = std::get_if<std::string>(&it->second)) return *s;
    return "";
}

void UserDefaults::setString(const std::string& value, const std::string& key) {
    if (key.empty()) return;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->values[key] = value;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->values.erase(key);
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->save();
}

void UserDefaults::reloadFromDisk() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->load();
}

std::string UserDefaults::path() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->path;
}

}  // namespace kxp
