#include "widgets/KXImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "widgets/KXImageKeys.h"

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executableFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const std::string kBundleFolderName = "KXPlayerImage.bundle";

}  // namespace

std::string KXFrameworkResourcesPath() {
    // An explicit override wins even when it is wrong: a test that points
    // elsewhere must not quietly get the real artwork.
    if (const char* env = std::getenv("KX_RESOURCES_DIR"); env != nullptr && *env != '\0') {
        return isFolder(env) ? std::string(env) : std::string();
    }
    if (const std::string exe = executableFolder(); !exe.empty()) {
        const std::string installed = exe + "/../share/kxplayer";
        if (isFolder(installed + "/" + kBundleFolderName)) return installed;
    }
#ifdef KX_RESOURCES_INSTALL_DIR
    // A host elsewhere linking the installed package.
    if (isFolder(std::string(KX_RESOURCES_INSTALL_DIR) + "/" + kBundleFolderName)) return KX_RESOURCES_INSTALL_DIR;
#endif
#ifdef KX_RESOURCES_SOURCE_DIR
    if (isFolder(KX_RESOURCES_SOURCE_DIR)) return KX_RESOURCES_SOURCE_DIR;
#endif
    return {};
}

kxp::NSBundlePtr KXFrameworkBundle() {
    const std::string path = KXFrameworkResourcesPath();
    return path.empty() ? nullptr : kxp::NSBundle::bundleWithPath(path);
}

void KXRegisterFrameworkBundle() {
    const kxp::NSBundlePtr framework = KXFrameworkBundle();
    if (!framework) {
        // No framework bundle: drop a registration made from an earlier one.
        for (const char* name : kKXFrameworkClasses) kxp::NSBundle::registerBundlePathForClass(name, "");
        return;
    }
    for (const char* name : kKXFrameworkClasses) {
        const kxp::NSBundlePtr current = kxp::NSBundle::bundleForClass(name);
        if (!current || current->bundlePath() != framework->bundlePath()) {
            kxp::NSBundle::registerBundlePathForClass(name, framework->bundlePath());
        }
    }
}

kxp::UIImagePtr KXImageNamed(const std::string& key, const std::string& className) {
    if (!std::string_view(key).starts_with(KXImageKey::kBundleFolder)) {
        return kxp::UIImage::imageNamed(key);
    }
    KXRegisterFrameworkBundle();
    const kxp::NSBundlePtr bundle = kxp::NSBundle::bundleForClass(className);
    if (!bundle) return nullptr;
    return kxp::UIImage::imageNamed(key, bundle);
}

kxp::UIImagePtr KXImageNamed(const std::string& key) { return KXImageNamed(key, kKXDefaultImageClass); }
