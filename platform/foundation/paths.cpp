/*
 * Works out per-user folders from environment variables, with fallbacks under the user's home, and
 * supplies the path helpers these build on. The environment is read afresh on every call, and the
 * application name is appended to the XDG data and config folders, so a name set later changes
 * their paths. The name is the only state kept, behind a mutex. Only createDirectories touches the
 * disk to make anything.
 */
#include "platform/foundation/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace kxp {

namespace {

std::mutex gNameMutex;
// Call with gNameMutex held. The string is never freed, so it stays usable while the process
// exits.
std::string& appName() {
    static auto* name = new std::string("kxplayer");
    return *name;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string userHome() {
    std::string h = env("HOME");
    if (!h.empty()) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// XDG base folders must be absolute; a relative value is ignored.
std::string xdg(const char* var, const char* fallback) {
    std::string v = env(var);
    if (!v.empty() && v[0] == '/') return v;
    return pathByAppendingComponent(userHome(), fallback);
}

}  // namespace

void setApplicationName(const std::string& name) {
    // A name with a slash (or "." / "..") would walk out of the XDG folders.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
    std::lock_guard<std::mutex> lock(gNameMutex);
    appName() = name;
}

std::string applicationName() {
    std::lock_guard<std::mutex> lock(gNameMutex);
    return appName();
}

std::string homeDirectory() {
    // KX_HOME is taken as it stands: it need not be absolute, and no application name is appended.
    std::string h = env("KX_HOME");
    if (!h.empty()) return h;
    return pathByAppendingComponent(xdg("XDG_DATA_HOME", ".local/share"), applicationName());
}

std::string configDirectory() {
    return pathByAppendingComponent(xdg("XDG_CONFIG_HOME", ".config"), applicationName());
}

std::string picturesDirectory() {
    std::string p = env("XDG_PICTURES_DIR");
    if (!p.empty() && p[0] == '/') return p;
    return pathByAppendingComponent(userHome(), "Pictures");
}

std::string pathByAppendingComponent(const std::string& base, const std::string& component) {
    if (base.empty()) return component;
    if (component.empty()) return base;
    // Only slashes at the seam are trimmed: "/a//" and "/b" give "/a/b". A base of "/" becomes
    // empty here, so "/" and "b" give "/b".
    size_t end = base.find_last_not_of('/');
    std::string b = end == std::string::npos ? std::string() : base.substr(0, end + 1);
    size_t start = component.find_first_not_of('/');
    std::string c = start == std::string::npos ? std::string() : component.substr(start);
    return b + "/" + c;
}

std::string lastPathComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool createDirectories(const std::string& path) {
    if (path.empty()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // The search starts at 1 to pass over a root slash: "/a/b" makes "/a", then "/a/b". EEXIST is
    // accepted because the parents usually exist; the final stat tells whether the result is a
    // folder.
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        std::string prefix = pos == std::string::npos ? path : path.substr(0, pos);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (pos == std::string::npos) break;
    }
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kxp
