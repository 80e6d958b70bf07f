/*
 * Checks the defaults store, which keeps typed values in a text file, from plain round trips to
 * damaged files and failed writes. The fixture points KX_USER_DEFAULTS_PATH into a new temporary
 * folder, and reloadFromDisk then makes the shared store take up that path and forget its values
 * in memory. A reload therefore stands for a restart: only what synchronize wrote comes back. A
 * file that cannot be read is moved aside under another name and the store starts empty, so the
 * next synchronize can write a new one.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/testing.h"

using namespace kxp;

namespace {

// Gives an empty string for a file that cannot be opened as well as for an empty one, so the
// caller checks the folder listing first.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writeAll(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// Names come in whatever order readdir gives them, so the tests compare lists of one name or just
// the count. A folder that cannot be opened gives an empty list.
std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kx-defaults-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        dir_ = root_ + "/config/kxplayer";  // not there yet: synchronize creates it
        path_ = dir_ + "/defaults";
        setenv("KX_USER_DEFAULTS_PATH", path_.c_str(), 1);
        defaults().reloadFromDisk();
    }
    void TearDown() override {
        unsetenv("KX_USER_DEFAULTS_PATH");
        std::string cmd = "rm -rf '" + root_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

    std::string root_, dir_, path_;
};

}  // namespace

TEST_F(UserDefaultsTest, ValuesSurviveARestart) {
    auto& d = defaults();
    EXPECT_EQ(d.path(), path_);
    EXPECT_FALSE(d.boolForKey("swicthHWCodecIsOn"));  // missing reads NO
    d.setBool(true, "swicthHWCodecIsOn");
    d.setBool(false, "off");
    // The smallest 64-bit value is written as a subtraction because its digits without the sign do
    // not fit a long long.
    d.setInteger(-9223372036854775807LL - 1, "min");
    // Tab and newline separate fields and lines in the file, and the backslash starts an escape,
    // so all three must be escaped to come back unchanged. The key below holds a tab and newlines
    // for the same reason.
    const std::string tricky = "tab\there\nnew\\line\r\x01 \xc3\xa9 end";
    d.setString(tricky, "k\tey\n");
    d.setString("", "empty");
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(listDir(dir_), (std::vector<std::string>{"defaults"}));  // no temporary left behind

    d.setBool(false, "swicthHWCodecIsOn");  // not synchronized: lost on restart
    d.reloadFromDisk();
    EXPECT_TRUE(d.boolForKey("swicthHWCodecIsOn"));
    EXPECT_FALSE(d.boolForKey("off"));
    EXPECT_EQ(d.integerForKey("min"), -9223372036854775807LL - 1);
    EXPECT_EQ(d.stringForKey("k\tey\n"), tricky);
    EXPECT_EQ(d.stringForKey("empty"), "");

    d.removeObjectForKey("swicthHWCodecIsOn");
    ASSERT_TRUE(d.synchronize());
    d.reloadFromDisk();
    EXPECT_FALSE(d.boolForKey("swicthHWCodecIsOn"));
    EXPECT_EQ(d.integerForKey("min"), -9223372036854775807LL - 1);
}

TEST_F(UserDefaultsTest, DamagedFileIsSetAsideAndNextSynchronizeWorks) {
    const std::string ok = "kxdefaults 1\nb\tswicthHWCodecIsOn\t1\n";
    // Each content breaks one rule of the format: a version line, then lines of type, key and
    // value split by tabs, each ended by a newline. The binary case passes its length, 3 + 7 = 10
    // bytes, because a leading zero byte would otherwise end the text.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"unknown version", "kxdefaults 2\nb\tk\t1\n"},
        {"no final newline", "kxdefaults 1\nb\tk\t1"},
        {"bad boolean", "kxdefaults 1\nb\tk\t2\n"},
        {"bad integer", "kxdefaults 1\ni\tk\t12x\n"},
        {"integer overflow", "kxdefaults 1\ni\tk\t9223372036854775808\n"},
        {"bad escape", "kxdefaults 1\ns\tk\tbad\\q\n"},
        {"short hex escape", "kxdefaults 1\ns\tk\t\\x4\n"},
        {"extra field", "kxdefaults 1\ns\tk\tv\tw\n"},
        {"missing field", "kxdefaults 1\nb\tk\n"},
        {"duplicate key", "kxdefaults 1\nb\tk\t1\nb\tk\t0\n"},
        {"empty key", "kxdefaults 1\nb\t\t1\n"},
        {"unknown type", "kxdefaults 1\nf\tk\t1.5\n"},
        {"blank line", ok + "\n"},
        {"binary", std::string("\x00\xff\x10garbage", 10)},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        // Starts each case with an empty folder, so the file counts below cover this case alone.
        std::string cmd = "rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        writeAll(path_, content);
        LogCapture log;
        LogCapture::setEcho(false);
        defaults().reloadFromDisk();
        LogCapture::setEcho(true);
        // The "blank line" case holds a valid entry for this key and must still read false: damage
        // anywhere rejects the whole file, not just the bad line.
        EXPECT_FALSE(defaults().boolForKey("swicthHWCodecIsOn"));
        EXPECT_FALSE(defaults().boolForKey("k"));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("damaged"));

        auto files = listDir(dir_);
        ASSERT_EQ(files.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the name open.
        EXPECT_EQ(files[0].rfind("defaults.damaged-", 0), 0u) << files[0];
        EXPECT_EQ(readAll(dir_ + "/" + files[0]), content);  // kept for inspection

        defaults().setBool(true, "swicthHWCodecIsOn");
        ASSERT_TRUE(defaults().synchronize());
        defaults().reloadFromDisk();
        EXPECT_TRUE(defaults().boolForKey("swicthHWCodecIsOn"));
        // The set-aside copy is still there next to the newly written file.
        EXPECT_EQ(listDir(dir_).size(), 2u);
    }
}

TEST(UserDefaultsScope, IsolatesAndRestoresTheStore) {
    setenv("KX_USER_DEFAULTS_PATH", "/nonexistent/kx/defaults", 1);
    std::string dir;
    {
        UserDefaultsScope scope;
        // Copied out because the scope is gone by the time the removed folder is checked.
        dir = scope.directory();
        EXPECT_EQ(UserDefaults::standardUserDefaults().path(), scope.path());
        UserDefaults::standardUserDefaults().setBool(true, "swicthHWCodecIsOn");
        ASSERT_TRUE(UserDefaults::standardUserDefaults().synchronize());
        scope.restart();
        EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("swicthHWCodecIsOn"));
    }
    EXPECT_EQ(access(dir.c_str(), F_OK), -1);  // folder removed
    EXPECT_EQ(UserDefaults::standardUserDefaults().path(), "/nonexistent/kx/defaults");
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey("swicthHWCodecIsOn"));
    unsetenv("KX_USER_DEFAULTS_PATH");
}

TEST_F(UserDefaultsTest, UnreadablePathIsSetAside) {
    // The folder has to be moved away on reload, as a file cannot be written under a name that a
    // folder holds.
    ASSERT_EQ(system(("mkdir -p '" + path_ + "'").c_str()), 0);  // a folder where the file should be
    LogCapture log;
    LogCapture::setEcho(false);
    defaults().reloadFromDisk();
    LogCapture::setEcho(true);
    EXPECT_TRUE(log.contains("damaged"));
    defaults().setBool(true, "x");
    EXPECT_TRUE(defaults().synchronize());
    defaults().reloadFromDisk();
    EXPECT_TRUE(defaults().boolForKey("x"));
}

TEST_F(UserDefaultsTest, FailedSynchronizeReportsAndKeepsValues) {
    ASSERT_EQ(system(("mkdir -p '" + root_ + "/config' && touch '" + dir_ + "'").c_str()), 0);  // parent is a file
    LogCapture log;
    LogCapture::setEcho(false);
    defaults().setBool(true, "x");
    EXPECT_FALSE(defaults().synchronize());
    LogCapture::setEcho(true);
    EXPECT_TRUE(log.contains("cannot"));
    // The value stays in memory after the failed write, so a later synchronize can still save it.
    EXPECT_TRUE(defaults().boolForKey("x"));
}
