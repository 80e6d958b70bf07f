#include "widgets/KXImage.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "widgets/KXImageKeys.h"
#include "widgets/KXResourcesLocation.h"

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string KXFrameworkResourcesPath() {
    // An explicit override wins even when it is wrong: a test that points
    // elsewhere must not quietly get the real artwork.
    if (const char* env = std::getenv("KX_RESOURCES_DIR"); env != nullptr && *env != '\0') {
        return isFolder(env) ? std::string(env) : std::string();
    }
    if (const std::string installed = KXInstalledResourcesPath(); !installed.empty()) return installed;
    // Only the build tree's library looks in the source tree: an installed
    // one without its images must say so, not use a checkout that may go.
    std::error_code ec;
    const std::filesystem::path buildLibrary = std::filesystem::canonical(KX_RESOURCES_BUILD_LIBDIR, ec);
    if (!ec && buildLibrary == std::filesystem::path(KXResourcesLibraryFolder()) && isFolder(KX_RESOURCES_SOURCE_DIR)) {
        return KX_RESOURCES_SOURCE_DIR;
    }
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
