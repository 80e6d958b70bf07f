// The photo library's authorisation and its folder of pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/foundation/log.h"
#include "platform/services/photo_library.h"
#include "tests/platform/file_size_limit.h"
#include "tests/platform/services/services_fixture.h"

using namespace kxp;
using kxtest::ServicesTest;

// Points the shared photo library at a folder inside the test's scratch directory and puts its
// authorisation back to the start around each test. The library works on another thread and
// answers saves on the main one, so tests either run the main loop through save() or call
// waitForPendingWork before they look at results.
class PhotoLibraryTest : public ServicesTest {
protected:
    // The KXPlayer folder is only named here, not created. Its parent exists, and the first
    // successful save makes the folder itself.
    void SetUp() override {
        ServicesTest::SetUp();
        ::unsetenv("KX_PHOTOS_AUTHORIZATION");
        PHPhotoLibrary::resetAuthorization();
        PHPhotoLibrary::setLibraryPath((dir / "KXPlayer").string());
    }
    // Waiting comes first, so that no save is still writing into the scratch folder when the base
    // class removes it.
    void TearDown() override {
        PHPhotoLibrary::waitForPendingWork();
        PHPhotoLibrary::resetAuthorization();
        PHPhotoLibrary::setLibraryPath("");
        ServicesTest::TearDown();
    }
    // Saves and waits for the completion on the main thread.
    NSErrorPtr save(const UIImagePtr& image) {
        bool done = false;
        NSErrorPtr error;
        bool onMain = false;
        UIImageWriteToSavedPhotosAlbum(image, [&](const UIImagePtr&, const NSErrorPtr& e) {
            done = true;
            error = e;
            onMain = isMainThread();
        });
        // The completion is delivered by the main loop, so the loop has to run here, for up to ten
        // seconds. A null result stands for success; on a timeout the result is null too, and this
        // check is what marks the test as failed.
        EXPECT_TRUE(runUntil([&] { return done; }));
        EXPECT_TRUE(onMain);
        return error;
    }
    // Lists every entry and not just the PNG files, so a leftover temporary file would show up as
    // well. Directory order is unspecified; sorting makes two listings comparable.
    std::vector<std::filesystem::path> pictures() const {
        std::vector<std::filesystem::path> out;
        // The folder does not exist before the first save, and directory_iterator would throw on
        // it.
        if (!std::filesystem::exists(dir / "KXPlayer")) return out;
        for (auto& e : std::filesystem::directory_iterator(dir / "KXPlayer")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(PhotoLibraryTest, RequestAnswersEachStatusOnAnotherThread) {
    struct Case {
        PHAuthorizationStatus set;
        PHAuthorizationStatus answer;
    } cases[] = {
        {PHAuthorizationStatus::Restricted, PHAuthorizationStatus::Restricted},
        {PHAuthorizationStatus::Denied, PHAuthorizationStatus::Denied},
        {PHAuthorizationStatus::Authorized, PHAuthorizationStatus::Authorized},
        {PHAuthorizationStatus::Limited, PHAuthorizationStatus::Limited},
    };
    for (auto& c : cases) {
        // With a status already set, the request has to hand back that same status.
        PHPhotoLibrary::setAuthorizationStatus(c.set);
        EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), c.set);
        // The callback runs on another thread, hence the atomics. Should it not run at all, -1
        // stays in place and the comparison fails.
        std::atomic<int> answer{-1};
        std::atomic<bool> otherThread{false};
        auto caller = std::this_thread::get_id();
        PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus s) {
            otherThread = std::this_thread::get_id() != caller;
            answer = static_cast<int>(s);
        });
        // After this wait the callback has finished with the locals it holds by reference, so the
        // next round can create new ones.
        PHPhotoLibrary::waitForPendingWork();
        EXPECT_EQ(answer.load(), static_cast<int>(c.answer));
        EXPECT_TRUE(otherThread.load());
    }
}

TEST_F(PhotoLibraryTest, NotDeterminedTakesThePromptsAnswerAndKeepsIt) {
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatus::NotDetermined);
    PHPhotoLibrary::setPromptAnswer(PHAuthorizationStatus::Denied);
    std::atomic<int> answer{-1};
    PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus s) { answer = static_cast<int>(s); });
    PHPhotoLibrary::waitForPendingWork();
    EXPECT_EQ(answer.load(), static_cast<int>(PHAuthorizationStatus::Denied));
    // The prompt's answer has become the status itself, so it is still there when asked for
    // without another request.
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatus::Denied);

    // The environment decides when the host has said nothing.
    PHPhotoLibrary::resetAuthorization();
    ::setenv("KX_PHOTOS_AUTHORIZATION", "limited", 1);
    // The variable is read on each query and not kept: changing it to an unknown word below, with
    // no reset between, turns the answer back to NotDetermined.
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatus::Limited);
    ::setenv("KX_PHOTOS_AUTHORIZATION", "nonsense", 1);
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatus::NotDetermined);
    ::unsetenv("KX_PHOTOS_AUTHORIZATION");
}

TEST_F(PhotoLibraryTest, SavesEachPictureAsANewPNG) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    // solidImage stores the lowest byte first, so 0xff2040c0 becomes blue c0, green 40, red 20 and
    // alpha ff.
    auto image = solidImage(16, 9, 0xff2040c0);
    EXPECT_EQ(save(image), nullptr);
    EXPECT_EQ(save(image), nullptr);
    auto files = pictures();
    ASSERT_EQ(files.size(), 2u) << "a second picture never replaces the first";
    for (auto& f : files) {
        EXPECT_EQ(f.extension(), ".png");
        auto back = UIImage::imageWithContentsOfFile(f.string());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->pixelWidth(), 16);
        // PNG is lossless, so the pixel read back has to match the source exactly.
        EXPECT_EQ(back->pixelAt(3, 3), image->pixelAt(3, 3));
    }
}

TEST_F(PhotoLibraryTest, TargetFormCallsBackWhileTheTargetLives) {
    // Counts its calls and keeps the context pointer, which shows that the pointer is passed
    // through unchanged.
    struct Target {
        int calls = 0;
        void *context = nullptr;
        void saved(const UIImagePtr&, const NSErrorPtr& e, void* ctx) {
            ++calls;
            context = ctx;
            EXPECT_EQ(e, nullptr);
        }
    };
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    auto target = std::make_shared<Target>();
    // Only the address of this variable is used, so it needs no value.
    int marker;
    UIImageWriteToSavedPhotosAlbum(solidImage(2, 2, 0xffffffff), target, &Target::saved, &marker);
    EXPECT_TRUE(runUntil([&] { return target->calls == 1; }));
    EXPECT_EQ(target->context, &marker);
    // Gone before the answer: nothing is called, the picture is still kept.
    std::weak_ptr<Target> weak = target;
    UIImageWriteToSavedPhotosAlbum(solidImage(2, 2, 0xffffffff), target, &Target::saved, nullptr);
    // Drops the last reference held here before the main loop has had a chance to deliver the
    // answer. The pending save must not keep the target alive, which the expired weak pointer
    // confirms.
    target.reset();
    PHPhotoLibrary::waitForPendingWork();
    // The write has finished by now; this delivers what was posted to the main thread, so an
    // answer to the lost target would have had its chance to run.
    ASSERT_TRUE(kxp::deliverPosted());
    EXPECT_TRUE(weak.expired());
    // One picture from each of the two saves: the second was written although nobody was left to
    // hear of it.
    EXPECT_EQ(pictures().size(), 2u);
}

TEST_F(PhotoLibraryTest, SavingFailsWithoutAccessOrFolder) {
    auto image = solidImage(4, 4, 0xffffffff);
    // A status that was never determined refuses a save in the same way as a denial.
    for (auto s : {PHAuthorizationStatus::NotDetermined, PHAuthorizationStatus::Restricted, PHAuthorizationStatus::Denied}) {
        PHPhotoLibrary::setAuthorizationStatus(s);
        auto error = save(image);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, PHPhotosErrorAccessDenied);
    }
    EXPECT_TRUE(pictures().empty());

    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Limited);
    EXPECT_EQ(save(image), nullptr) << "limited access may still add pictures";

    // The folder's parent is missing.
    PHPhotoLibrary::setLibraryPath((dir / "gone" / "KXPlayer").string());
    // Only the last folder of a path set by the host is created. "KXPlayer" directly under the
    // scratch folder works, but here "gone" is missing as well and the save fails.
    auto error = save(image);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, PHPhotosErrorFolderMissing);
    // The folder is a file: it cannot be written into.
    std::ofstream(dir / "plain").put('x');
    PHPhotoLibrary::setLibraryPath((dir / "plain").string());
    error = save(image);
    // Any error will do here, since the code is not compared. The check after it makes sure that
    // the file was not replaced by a folder.
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(std::filesystem::is_directory(dir / "plain"));
    // An empty image.
    PHPhotoLibrary::setLibraryPath((dir / "KXPlayer").string());
    // Access and folder are both valid again, so the missing image is the only reason left for the
    // error.
    error = save(nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, PHPhotosErrorInvalidImage);
}

TEST_F(PhotoLibraryTest, AFullOrUnwritableFolderLosesNothingAndSaysWhy) {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
    ASSERT_EQ(save(solidImage(8, 8, 0xff00ff00)), nullptr);
    // This listing and the decoded picture below are the state that the failed save has to leave
    // untouched.
    const auto before = pictures();
    ASSERT_EQ(before.size(), 1u);
    const auto kept = UIImage::imageWithContentsOfFile(before[0].string());

    // Noise does not compress: its PNG is far beyond the limit.
    std::vector<uint8_t> px(256 * 256 * 4);
    // A fixed seed gives the same bytes on each run. The multiplication wraps modulo 2^32, which
    // is well defined for unsigned values, and bits 16 to 23 are taken because the low bits of
    // such a generator repeat quickly.
    uint32_t seed = 12345;
    for (size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // Every fourth byte is alpha and stays opaque. The other 196608 of the 262144 bytes are
        // noise, against a limit of 16384.
        px[i] = (i % 4 == 3) ? 0xff : static_cast<uint8_t>(seed >> 16);
    }
    auto noise = UIImage::imageWithBGRA(256, 256, 256 * 4, px);
    LogCapture log;
    NSErrorPtr error;
    {
        // The limit is an object with its own block, so it ends right after this save and does not
        // touch later writes.
        kxtest::FileSizeLimit full(16 * 1024);
        error = save(noise);
    }
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, PHPhotosErrorWriteFailed);
    // The description carries the system's own text for the failed write, so the user can tell a
    // size limit from another cause.
    EXPECT_NE(error->localizedDescription.find("File too large"), std::string::npos) << error->localizedDescription;
    EXPECT_TRUE(log.contains("photo library: The picture could not be written"));
    // Compares the full listing, names included, so both a truncated PNG and a stray temporary
    // file would be noticed.
    ASSERT_EQ(pictures(), before) << "no partial picture, no temporary left";
    EXPECT_EQ(UIImage::imageWithContentsOfFile(before[0].string())->pixelAt(4, 4), kept->pixelAt(4, 4));

    // A folder no one may write into, not even the superuser.
    PHPhotoLibrary::setLibraryPath("/proc/self");
    error = save(solidImage(4, 4, 0xffffffff));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, PHPhotosErrorWriteFailed);

    // Denied: said in the log as well.
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Denied);
    // Emptied so that the message looked for below can only come from the next save.
    log.clear();
    ASSERT_NE(save(solidImage(4, 4, 0xffffffff)), nullptr);
    EXPECT_TRUE(log.contains("photo library: Access to the photo library was not granted."));
}

// A fresh account has no pictures folder: the default library makes it, in
// the place the user's folders name. Each case runs in a process of its own,
// since GLib reads those folders once a process.
TEST_F(PhotoLibraryTest, TheDefaultFolderIsMadeInTheUsersPicturesFolder) {
    // In this style the child starts the test program anew instead of continuing a fork, so GLib
    // has not yet read the user's folders there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The home folder starts with nothing but .config, so the default library has to make the
    // whole chain, such as Bilder, Urlaub and KXPlayer. A path set by the host with a missing
    // parent is an error instead.
    struct Case {
        const char* what;
        const char* userDirs;  // the contents of user-dirs.dirs, or none
        const char* expected;  // the library, under the home folder
    } cases[] = {
        {"no user-dirs.dirs", nullptr, "Pictures/KXPlayer"},
        {"user-dirs.dirs names it", "XDG_PICTURES_DIR=\"$HOME/Bilder/Urlaub\"\n", "Bilder/Urlaub/KXPlayer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The exit code adds up what failed: 1 for the path, 2 for the save, 4 for a missing or
        // empty folder, so 3 means that the first two failed. The child has its own pid and
        // therefore its own scratch folder, which it removes itself because _Exit skips TearDown.
        EXPECT_EXIT(
            {
                const auto home = dir / "home";
                std::filesystem::create_directories(home / ".config");
                if (c.userDirs) std::ofstream(home / ".config" / "user-dirs.dirs") << c.userDirs;
                ::setenv("HOME", home.c_str(), 1);
                ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
                ::unsetenv("XDG_PICTURES_DIR");
                ::unsetenv("KX_PHOTOS_PATH");
                PHPhotoLibrary::setLibraryPath("");
                PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus::Authorized);
                const auto expected = home / c.expected;
                int failures = PHPhotoLibrary::libraryPath() == expected.string() ? 0 : 1;
                failures += save(solidImage(4, 4, 0xff00ff00)) == nullptr ? 0 : 2;
                failures += std::filesystem::is_directory(expected) &&
                                    !std::filesystem::is_empty(expected) ? 0 : 4;
                std::filesystem::remove_all(dir);
                std::_Exit(failures);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
