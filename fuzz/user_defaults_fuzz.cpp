// libFuzzer target for the user-defaults file: the bytes are the file as a
// new process finds it. It is either taken whole, and then what the store
// writes back reads back to the same bytes, or set aside untouched (nothing
// stored is lost) while the store starts empty.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace {

std::string gDir, gPath;

void fatal(const char* what) {
    std::fprintf(stderr, "user_defaults_fuzz: %s\n", what);
    std::abort();
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The set-aside copies in the folder; removed once read.
std::vector<std::string> takeSetAside() {
    std::vector<std::string> out;
    DIR* dir = ::opendir(gDir.c_str());
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.rfind("defaults.damaged-", 0) != 0) continue;
        out.push_back(readFile(gDir + "/" + name));
        ::unlink((gDir + "/" + name).c_str());
    }
    ::closedir(dir);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kx-defaults-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) fatal("no temporary folder");
    gDir = pattern;
    // The folder goes when the run ends; a crash leaves it for a look.
    std::atexit([] { std::filesystem::remove_all(gDir); });
    gPath = gDir + "/defaults";
    ::setenv("KX_USER_DEFAULTS_PATH", gPath.c_str(), 1);
    kxp::LogCapture::setEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(gPath, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    kxp::LogCapture quiet;
    auto& defaults = kxp::UserDefaults::standardUserDefaults();
    defaults.reloadFromDisk();

    if (exists(gPath)) {
        // Taken: read as it was, and the written form is stable.
        if (readFile(gPath) != bytes) fatal("reading changed the file");
        if (!takeSetAside().empty()) fatal("a file taken was also set aside");
        if (!defaults.synchronize()) fatal("cannot write back what was read");
        const std::string first = readFile(gPath);
        defaults.reloadFromDisk();
        if (!exists(gPath)) fatal("what the store wrote is refused when read again");
        if (!defaults.synchronize()) fatal("cannot write back what was read");
        if (readFile(gPath) != first) fatal("the written form changes on a second round");
    } else {
        auto aside = takeSetAside();
        if (aside.size() != 1 || aside[0] != bytes) fatal("a refused file was not set aside whole");
        if (!defaults.synchronize()) fatal("cannot write the empty store");
        if (readFile(gPath) != "kxdefaults 1\n") fatal("a refused file left values behind");
    }
    return 0;
}
