// Stored files written to a temporary name and renamed: what is at the path
// before a failed write is still there after it, and no temporary is left.
#include "platform/foundation/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/file_size_limit.h"

using namespace kxp;
namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder of its own, so names() lists exactly what the writes left behind.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kx-atomic-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the
        // folder's name is known only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed cleanup there instead of throwing.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A file that cannot be opened also reads as an empty string, so an empty result does not
    // prove that the file exists.
    static std::string read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Sorted because directory iteration has no fixed order. Hidden names are listed too, so a
    // leftover temporary would show.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
};

TEST_F(AtomicFileTest, ReplacesOrNeverReplaces) {
    const fs::path file = dir / "a.dat";
    EXPECT_EQ(writeFileAtomically(file.string(), "first", AtomicReplace::Never, 0644), 0);
    EXPECT_EQ(read(file), "first");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // The result is the errno value itself, with 0 for success.
    EXPECT_EQ(writeFileAtomically(file.string(), "second", AtomicReplace::Never), EEXIST);
    EXPECT_EQ(read(file), "first") << "an existing file is never replaced in this mode";

    EXPECT_EQ(writeFileAtomically(file.string(), "third", AtomicReplace::Replace), 0);
    EXPECT_EQ(read(file), "third");
    // No mode was passed, and the file ends up as 0600: the 0644 of the file it replaced is not
    // carried over.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names(), std::vector<std::string>{"a.dat"}) << "no temporary is left";

    // Empty data is valid content and leaves a file of zero bytes.
    EXPECT_EQ(writeFileAtomically(file.string(), "", AtomicReplace::Replace), 0);
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(AtomicFileTest, FailuresLeaveThePreviousFileAndNoTemporary) {
    const fs::path file = dir / "kept.dat";
    ASSERT_EQ(writeFileAtomically(file.string(), "kept", AtomicReplace::Replace), 0);

    // Each path fails for a different reason. The last one ends in a separator and so names no
    // file.
    struct Case {
        const char* what;
        std::string path;
        int error;
    } cases[] = {
        {"folder missing", (dir / "gone" / "x.dat").string(), ENOENT},
        {"a file where the folder should be", (file / "x.dat").string(), ENOTDIR},
        {"no name", (dir / "").string(), EINVAL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeFileAtomically(c.path, "data", AtomicReplace::Replace), c.error) << c.what;
    }

    // A full disk: the write stops part way; the old content stands.
    {
        const std::string big(64 * 1024, 'x');
        // 64 KiB against a limit of 4096 bytes makes the write fail after it has begun. The block
        // lifts the limit again before the checks below.
        kxtest::FileSizeLimit limit(4096);
        EXPECT_EQ(writeFileAtomically(file.string(), big, AtomicReplace::Replace), EFBIG);
        EXPECT_EQ(writeFileAtomically((dir / "new.dat").string(), big, AtomicReplace::Never), EFBIG);
    }
    EXPECT_EQ(read(file), "kept");
    // One listing covers every failure above: neither a temporary nor new.dat may remain.
    EXPECT_EQ(names(), std::vector<std::string>{"kept.dat"});
}

}  // namespace
