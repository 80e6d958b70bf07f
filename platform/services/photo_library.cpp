/*
 * Saves images as PNG files in a folder and answers permission requests, around one State that its
 * mutex guards. A save reads the status and the folder on the calling thread, encodes and writes
 * on a detached thread without holding the lock, then queues the completion through
 * dispatch::async. Permission answers also run on detached threads. These threads are counted in
 * pending, which waitForPendingWork() waits on; completions already queued are outside that count.
 */
#include "platform/services/photo_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <glib.h>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace kxp {

namespace {

struct State {
    std::mutex mutex;
    // Empty until setAuthorizationStatus() is called; once set it hides both the environment and
    // the prompt's answer.
    std::optional<PHAuthorizationStatus> hostStatus;
    std::optional<PHAuthorizationStatus> answered;  // what the prompt answered
    PHAuthorizationStatus promptAnswer = PHAuthorizationStatus::Authorized;
    std::string libraryPath;
    // Detached threads whose work has not finished; idle is notified when it falls to 0.
    int pending = 0;
    std::condition_variable idle;
};

State& state() {
    // Never destroyed: a detached writer may finish during exit.
    static State* s = new State();
    return *s;
}

// Read afresh on each call. The match is exact, case included; an unset or unknown value gives
// nullopt, so currentStatus() goes on to the next source.
std::optional<PHAuthorizationStatus> statusFromEnvironment() {
    const char* v = std::getenv("KX_PHOTOS_AUTHORIZATION");
    if (!v) return std::nullopt;
    std::string s = v;
    if (s == "notDetermined") return PHAuthorizationStatus::NotDetermined;
    if (s == "restricted") return PHAuthorizationStatus::Restricted;
    if (s == "denied") return PHAuthorizationStatus::Denied;
    if (s == "authorized") return PHAuthorizationStatus::Authorized;
    if (s == "limited") return PHAuthorizationStatus::Limited;
    return std::nullopt;
}

// The caller must hold the state's mutex. The first source with a value wins.
PHAuthorizationStatus currentStatus(State& s) {
    if (s.hostStatus) return *s.hostStatus;
    if (auto e = statusFromEnvironment()) return *e;
    if (s.answered) return *s.answered;
    return PHAuthorizationStatus::NotDetermined;
}

// Runs work on a thread of its own, counted so that tests can wait for it.
void runDetached(std::function<void()> work) {
    {
        // Counted before the thread starts, so that a wait made right after this call cannot find
        // 0 while the work has yet to begin.
        std::lock_guard<std::mutex> lock(state().mutex);
        ++state().pending;
    }
    std::thread([work = std::move(work)] {
        // Runs without the lock, so the work may itself call functions that take the mutex, which
        // is not recursive.
        work();
        std::lock_guard<std::mutex> lock(state().mutex);
        if (--state().pending == 0) state().idle.notify_all();
    }).detach();
}

// Follows symbolic links, so a link to a folder counts. Any stat failure, a missing path included,
// reads as false.
bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", the working directory.
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The folder and whether it is the default one under the user's pictures.
struct LibraryFolder {
    std::string path;
    // Decides how much writePicture() may create: every missing level, or only the last one.
    bool isDefault;
};

LibraryFolder libraryFolder() {
    // Called with the state's lock held.
    if (!state().libraryPath.empty()) return {state().libraryPath, false};
    // A variable set to an empty string counts as unset.
    if (const char* p = std::getenv("KX_PHOTOS_PATH"); p && *p) return {p, false};
    return {pathByAppendingComponent(userPicturesDirectory(), "KXPlayer"), true};
}

// Returns null on success. Works only from its arguments, so the detached thread needs no lock
// here.
NSErrorPtr writePicture(const UIImagePtr& image, const LibraryFolder& library) {
    const std::string& folder = library.path;
    if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0)
        return makeError(PHPhotosErrorDomain, PHPhotosErrorInvalidImage, "The image is empty.");
    // When mkdir fails, the folder is checked once more: another save may have made it since the
    // first check, and that is no error.
    if (!isDirectory(folder)) {
        // The default folder is made with the user's pictures folder if need
        // be (a fresh account has none); of a folder the host named, only the
        // last level is made: a missing parent is more likely a mistake.
        const bool made = library.isDefault ? createDirectories(folder)
                                            : isDirectory(parentOf(folder)) &&
                                                  (::mkdir(folder.c_str(), 0755) == 0 || isDirectory(folder));
        if (!made)
            return makeError(PHPhotosErrorDomain, PHPhotosErrorFolderMissing, "The photo library folder is missing.");
    }
    // Encoded only once the folder is known to exist, so a missing folder does not cost an
    // encoding.
    const std::vector<uint8_t> png = image->pngData();
    if (png.empty()) return makeError(PHPhotosErrorDomain, PHPhotosErrorWriteFailed, "The picture could not be encoded.");
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    // Several saves may run at once, so the time goes into this call's own tm and not into the
    // static buffer localtime() shares.
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
    // A view without a copy; png must stay alive and unchanged until the loop ends.
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    // Never over an existing picture: a taken name moves on to the next number.
    for (int n = 0; n < 10000; ++n) {
        // The stamp is only exact to the second, so pictures saved within the same one share it.
        // The first gets the plain name, the next "_1", then "_2", up to "_9999".
        std::string name = folder + "/IMG_" + stamp + (n ? "_" + std::to_string(n) : "") + ".png";
        // The write itself reports a taken name, with no separate check beforehand: two threads
        // trying the same name could both pass such a check.
        const int error = writeFileAtomically(name, bytes, AtomicReplace::Never, 0644);
        if (error == 0) return nullptr;
        // Only a taken name is worth another try; a full disk or a lack of permission would fail
        // under the next number too.
        if (error != EEXIST)
            return makeError(PHPhotosErrorDomain, PHPhotosErrorWriteFailed,
                             "The picture could not be written to " + folder + ": " + std::strerror(error) + ".");
    }
    return makeError(PHPhotosErrorDomain, PHPhotosErrorWriteFailed, "No free picture name in " + folder + ".");
}

}  // namespace

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return currentStatus(state());
}

// The answer is settled under the lock before the handler's thread starts, and is recorded even
// when the handler is empty.
void PHPhotoLibrary::requestAuthorization(std::function<void(PHAuthorizationStatus)> handler) {
    PHAuthorizationStatus answer;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        auto& s = state();
        answer = currentStatus(s);
        if (answer == PHAuthorizationStatus::NotDetermined) {
            s.answered = s.promptAnswer;
            answer = s.promptAnswer;
        }
    }
    // Must come after the lock is released: runDetached() takes the same mutex and would deadlock.
    runDetached([handler = std::move(handler), answer] {
        if (handler) handler(answer);
    });
}

void PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus status) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().hostStatus = status;
}

void PHPhotoLibrary::setPromptAnswer(PHAuthorizationStatus status) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().promptAnswer = status;
}

// Clears the prompt's recorded answer as well, so the next request can be answered anew. The
// library path stays as set.
void PHPhotoLibrary::resetAuthorization() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().hostStatus.reset();
    state().answered.reset();
    state().promptAnswer = PHAuthorizationStatus::Authorized;
}

std::string PHPhotoLibrary::libraryPath() {
    std::lock_guard<std::mutex> lock(state().mutex);
    // libraryFolder() reads the state without locking it, so the lock is taken here.
    return libraryFolder().path;
}

std::string userPicturesDirectory() {
    // $XDG_PICTURES_DIR in the environment wins, as in picturesDirectory();
    // else the folder user-dirs.dirs names, read by GLib (once a process).
    const char* variable = std::getenv("XDG_PICTURES_DIR");
    // Only absolute paths count. A relative or unset variable lets GLib's folder be tried, and
    // without a usable one picturesDirectory() decides.
    if (!(variable && variable[0] == '/')) {
        if (const gchar* named = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES); named && named[0] == '/')
            return named;
    }
    return picturesDirectory();
}

void PHPhotoLibrary::setLibraryPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().libraryPath = path;
}

// Must not be called from work given to runDetached(), a permission handler included: that work is
// itself counted, so the wait would never end.
void PHPhotoLibrary::waitForPendingWork() {
    std::unique_lock<std::mutex> lock(state().mutex);
    state().idle.wait(lock, [] { return state().pending == 0; });
}

void UIImageWriteToSavedPhotosAlbum(const UIImagePtr& image, SavedPhotoCompletion completion) {
    auto status = PHPhotoLibrary::authorizationStatus();
    LibraryFolder folder;
    {
        // Taken after authorizationStatus() has released the same mutex. The folder is fixed here,
        // so a later setLibraryPath() does not redirect this save.
        std::lock_guard<std::mutex> lock(state().mutex);
        folder = libraryFolder();
    }
    if (status != PHAuthorizationStatus::Authorized && status != PHAuthorizationStatus::Limited) {
        auto error = makeError(PHPhotosErrorDomain, PHPhotosErrorAccessDenied, "Access to the photo library was not granted.");
        NSLog("photo library: %s", error->localizedDescription.c_str());
        // A refusal is queued like every other result, so callers get their completion by the same
        // route in both cases.
        dispatch::async([image, completion, error] {
            if (completion) completion(image, error);
        });
        return;
    }
    // The captured image pointer keeps the picture alive through the write and until the
    // completion has run.
    runDetached([image, folder, completion] {
        auto error = writePicture(image, folder);
        if (error) NSLog("photo library: %s", error->localizedDescription.c_str());
        dispatch::async([image, completion, error] {
            if (completion) completion(image, error);
        });
    });
}

}  // namespace kxp
