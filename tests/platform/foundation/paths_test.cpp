/*
 * Checks how paths are joined and split, how the data, config and pictures folders follow
 * environment variables, and how nested folders are created. The folder case sets variables and
 * the application name step by step, and each step builds on the state left by the one before.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/paths.h"

using namespace kxp;

namespace {
// Restores the variables a test changes, so cases can share one process.
class EnvGuard {
public:
    explicit EnvGuard(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const char* v = getenv(n);
            // Copies the text, since a later setenv may invalidate the pointer from getenv. An
            // unset variable is kept as nullopt, so the destructor unsets it again instead of
            // leaving it empty.
            saved_.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
        }
    }
    ~EnvGuard() {
        for (auto& [n, v] : saved_) v ? setenv(n.c_str(), v->c_str(), 1) : unsetenv(n.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
}  // namespace

TEST(Paths, JoinAndLastComponent) {
    struct Case { const char* base; const char* comp; const char* joined; };
    // Exactly one slash ends up between the parts, however many of the two bring one.
    for (const Case& c : {Case{"/a", "b", "/a/b"}, Case{"/a/", "/b", "/a/b"}, Case{"", "b", "b"},
                          Case{"/a", "", "/a"}, Case{"/", "b", "/b"}}) {
        EXPECT_EQ(pathByAppendingComponent(c.base, c.comp), c.joined) << c.base << " + " << c.comp;
    }
    EXPECT_EQ(lastPathComponent("/x/y.png"), "y.png");
    EXPECT_EQ(lastPathComponent("/x/"), "");
    EXPECT_EQ(lastPathComponent("name"), "name");
}

TEST(Paths, FoldersFollowTheEnvironment) {
    EnvGuard env{"HOME", "KX_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR"};
    setenv("HOME", "/home/u", 1);
    unsetenv("KX_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_PICTURES_DIR");
    EXPECT_EQ(homeDirectory(), "/home/u/.local/share/kxplayer");
    EXPECT_EQ(configDirectory(), "/home/u/.config/kxplayer");
    EXPECT_EQ(picturesDirectory(), "/home/u/Pictures");

    setenv("XDG_DATA_HOME", "/data", 1);
    // A relative path here is ignored, so the config folder still falls back to .config under
    // HOME.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    setApplicationName("demo");
    setApplicationName("../escape");  // refused: would leave the XDG folders
    EXPECT_EQ(applicationName(), "demo");
    EXPECT_EQ(homeDirectory(), "/data/demo");
    EXPECT_EQ(configDirectory(), "/home/u/.config/demo");
    // KX_HOME wins over XDG_DATA_HOME and is used as it is, without the application name added.
    setenv("KX_HOME", "/srv/kx", 1);
    EXPECT_EQ(homeDirectory(), "/srv/kx");
    // EnvGuard restores variables only, so the application name is put back by hand.
    setApplicationName("kxplayer");
}

TEST(Paths, CreateDirectories) {
    char tmpl[] = "/tmp/kx-paths-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    EXPECT_TRUE(createDirectories(root + "/a/b/c"));
    EXPECT_TRUE(createDirectories(root + "/a/b/c"));  // already there
    ASSERT_EQ(system(("touch '" + root + "/file'").c_str()), 0);
    // A plain file in the way fails both as a parent and as the target itself.
    EXPECT_FALSE(createDirectories(root + "/file/sub"));
    EXPECT_FALSE(createDirectories(root + "/file"));
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}
