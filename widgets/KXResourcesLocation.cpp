#include "widgets/KXResourcesLocation.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

// Asked about a function of internal linkage: an exported one could be
// another loaded copy's (interposition), and so its folder.
const std::string& libraryFolder() {
    static const std::string folder = [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&libraryFolder), &info) == 0 || !info.dli_fname) return std::string();
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
        return ec ? std::string() : file.parent_path().string();
    }();
    return folder;
}

const std::string& installedPath() {
    static const std::string path = [] {
        if (libraryFolder().empty()) return std::string();
        // The installed layout, relative: a prefix chosen at install time holds.
        const std::string found =
            (std::filesystem::path(libraryFolder()) / KX_RESOURCES_FROM_LIBDIR).lexically_normal().string();
        struct stat st {};
        const std::string bundle = found + "/KXPlayerImage.bundle";
        return ::stat(bundle.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? found : std::string();
    }();
    return path;
}

}  // namespace

const char* KXResourcesLibraryFolder(void) { return libraryFolder().c_str(); }

const char* KXInstalledResourcesPath(void) { return installedPath().c_str(); }
