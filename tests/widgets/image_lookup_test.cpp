#include "widgets/KXImage.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/log.h"
#include "platform/ui/screen.h"
#include "tests/support/ui_state.h"
#include "widgets/KXImageKeys.h"
#include "widgets/KXResourcesLocation.h"

namespace {

namespace fs = std::filesystem;

std::string sourceDir() {
    const char* dir = std::getenv("KX_SOURCE_DIR");
    return dir ? dir : "";
}

// Sets an environment variable for one test and puts the old value back.
class EnvScope {
public:
    EnvScope(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvScope() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A screen of the given scale, an empty named-image cache, and the demo's
// resources as the application's main bundle.
class ImageLookup : public ::testing::Test {
protected:
    void useScale(double scale) {
        kxp::DeviceProfile profile = kxp::DeviceProfile::phone();
        profile.scale = scale;
        kxp::resetUIState(profile);
        kxp::UIImage::clearNamedImageCache();
    }
    void SetUp() override { useScale(2); }
    void TearDown() override {
        kxp::UIImage::clearNamedImageCache();
        kxp::resetUIState();
    }
    EnvScope mainBundle_{"KX_MAIN_BUNDLE_PATH", sourceDir() + "/apps/demo/resources"};
};

kxp::CGSize intendedSize(const std::string& key) {
    if (key == KXImageKey::kSliderThumb) return {28, 28};
    if (key == KXImageKey::kFloatingClose) return {20, 20};
    if (key == KXImageKey::kBrightnessPicture) return {79, 76};
    if (key == KXImageKey::kAppPlay || key == KXImageKey::kAppStop) return {44, 44};
    return {16, 16};
}

TEST_F(ImageLookup, EveryKeyHasItsPointSizeAtScalesOneAndTwo) {
    std::vector<std::string> keys(std::begin(KXImageKey::kBundleKeys), std::end(KXImageKey::kBundleKeys));
    keys.push_back(KXImageKey::kAppPlay);
    keys.push_back(KXImageKey::kAppStop);
    for (double scale : {1.0, 2.0}) {
        useScale(scale);
        for (const std::string& key : keys) {
            SCOPED_TRACE(key + " at scale " + std::to_string(scale));
            const kxp::UIImagePtr image = KXImageNamed(key);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->scale(), scale);
            EXPECT_EQ(image->size(), intendedSize(key));
        }
    }
}

TEST_F(ImageLookup, GlyphsAreDrawnOnATransparentGround) {
    // A corner pixel is clear and the middle of the play symbol is not.
    const kxp::UIImagePtr play = KXImageNamed(KXImageKey::kPlay);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->pixelAt(0, 0) >> 24, 0u);
    EXPECT_EQ(play->pixelAt(play->pixelWidth() / 2, play->pixelHeight() / 2), 0xFFFFFFFFu);
}

TEST_F(ImageLookup, MissingImagesAreNullAndEachIsALoggedErrorOnce) {
    kxp::LogCapture log;
    EXPECT_EQ(KXImageNamed("KXPlayerImage.bundle/no_such_icon"), nullptr);
    EXPECT_EQ(KXImageNamed("no_such_icon"), nullptr);
    EXPECT_EQ(KXImageNamed("no_such_icon"), nullptr);
    // A bundle key is never looked for in the main bundle, nor a bare key in the framework's.
    EXPECT_EQ(KXImageNamed("btn_播放"), nullptr);
    EXPECT_EQ(KXImageNamed(std::string(KXImageKey::kBundleFolder) + KXImageKey::kAppPlay), nullptr);
    // The platform says which name it missed, and where it looked.
    const auto lines = log.lines();
    EXPECT_EQ(lines.size(), 4u);
    for (const char* name : {"\"KXPlayerImage.bundle/no_such_icon\"", "\"no_such_icon\"", "\"btn_播放\""}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(name) != std::string::npos && l.find("error") != std::string::npos; }),
                  1)
            << name;
    }
}

TEST_F(ImageLookup, HostWithoutItsOwnImagesGetsNull) {
    EnvScope noImages("KX_MAIN_BUNDLE_PATH", sourceDir() + "/tests/widgets");
    kxp::UIImage::clearNamedImageCache();
    EXPECT_EQ(KXImageNamed(KXImageKey::kAppPlay), nullptr);
    EXPECT_EQ(KXImageNamed(KXImageKey::kAppStop), nullptr);
    EXPECT_NE(KXImageNamed(KXImageKey::kPlay), nullptr);
}

TEST_F(ImageLookup, RepeatedLookupsShareThePlatformCache) {
    EXPECT_EQ(KXImageNamed(KXImageKey::kPause), KXImageNamed(KXImageKey::kPause, "KXLandScapeControlView"));
}

// A temporary framework-like folder holding one key's picture at 10 x 10.
class ScratchBundle {
public:
    explicit ScratchBundle(const std::string& name) : root_(fs::temp_directory_path() / ("kx_" + name + std::to_string(::getpid()))) {
        fs::create_directories(root_ / "KXPlayerImage.bundle");
        const kxp::UIImagePtr small = kxp::UIImage::imageWithBGRA(10, 10, 40, std::vector<uint8_t>(400, 0xFF));
        small->writePNG((root_ / "KXPlayerImage.bundle" / "btn_播放.png").string());
    }
    ~ScratchBundle() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string path() const { return root_.string(); }

private:
    fs::path root_;
};

TEST_F(ImageLookup, ClassFromAnotherBundleResolvesThere) {
    ScratchBundle other("host");
    kxp::NSBundle::registerBundlePathForClass("HostPortraitControlView", other.path());
    const kxp::UIImagePtr image = KXImageNamed(KXImageKey::kPlay, "HostPortraitControlView");
    kxp::NSBundle::registerBundlePathForClass("HostPortraitControlView", "");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (kxp::CGSize{10, 10}));
    // Keys the other bundle lacks are missing; nothing falls back to the framework's.
    kxp::NSBundle::registerBundlePathForClass("HostPortraitControlView", other.path());
    EXPECT_EQ(KXImageNamed(KXImageKey::kPause, "HostPortraitControlView"), nullptr);
    kxp::NSBundle::registerBundlePathForClass("HostPortraitControlView", "");
    // The player's own classes keep the framework's picture.
    EXPECT_EQ(KXImageNamed(KXImageKey::kPlay, "KXPortraitControlView")->size(), (kxp::CGSize{16, 16}));
}

TEST_F(ImageLookup, ResourcesFolderOverride) {
    {
        ScratchBundle other("override");
        EnvScope env("KX_RESOURCES_DIR", other.path());
        EXPECT_EQ(KXFrameworkResourcesPath(), other.path());
        kxp::UIImage::clearNamedImageCache();
        const kxp::UIImagePtr image = KXImageNamed(KXImageKey::kPlay);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), (kxp::CGSize{10, 10}));
    }
    {
        EnvScope env("KX_RESOURCES_DIR", "/nonexistent/kx/resources");
        kxp::UIImage::clearNamedImageCache();
        EXPECT_EQ(KXFrameworkResourcesPath(), "");
        EXPECT_EQ(KXImageNamed(KXImageKey::kPlay), nullptr);
    }
    // Without the override the build finds the source tree's folder.
    ::unsetenv("KX_RESOURCES_DIR");
    kxp::UIImage::clearNamedImageCache();
    EXPECT_EQ(fs::canonical(KXFrameworkResourcesPath()), fs::canonical(sourceDir() + "/resources"));
    EXPECT_NE(KXImageNamed(KXImageKey::kPlay), nullptr);
}

// Says where this executable finds the framework bundle; run by the next test.
TEST(ImageLookupProbe, PrintResourcesPath) { std::printf("resources=%s\n", KXFrameworkResourcesPath().c_str()); }

// This program on the locator library as installed under two prefixes, one
// with the bundle in share/kxplayer and one without: each finds its own
// prefix's, and the one without does not fall back on the source tree.
TEST(ImageLookupInstalled, TheBundleIsFoundBesideTheLibraryUnderAnyPrefix) {
    std::string tmpl = (fs::temp_directory_path() / "kx-installed-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path root = fs::canonical(tmpl);
    const fs::path library = fs::path(KXResourcesLibraryFolder()) / "libkx_resources.so";
    ASSERT_TRUE(fs::is_regular_file(library)) << library;
    fs::create_directories(root / "with/share/kxplayer/KXPlayerImage.bundle");
    for (const std::string prefix : {"with", "without"}) {
        SCOPED_TRACE(prefix);
        fs::create_directories(root / prefix / "lib");
        fs::copy_file(library, root / prefix / "lib/libkx_resources.so");
        // The loader takes LD_LIBRARY_PATH before the program's run path.
        const std::string command = "env -u KX_RESOURCES_DIR LD_LIBRARY_PATH='" + (root / prefix / "lib").string() +
                                    "' " + fs::read_symlink("/proc/self/exe").string() +
                                    " --gtest_filter=ImageLookupProbe.PrintResourcesPath";
        std::string out;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            ::pclose(p);
        }
        const std::string expected = prefix == "with" ? (root / "with/share/kxplayer").string() : "";
        EXPECT_NE(out.find("resources=" + expected + "\n"), std::string::npos) << out;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
