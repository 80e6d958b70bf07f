#pragma once
// PHPhotoLibrary and UIImageWriteToSavedPhotosAlbum: the photo library is a
// folder of PNG files.
//
// The authorisation status comes from, in order: what the host set
// (setAuthorizationStatus), the environment variable KX_PHOTOS_AUTHORIZATION
// ("notDetermined", "restricted", "denied", "authorized", "limited"), else
// not determined. Asking while not determined stands for the system's prompt:
// the status becomes the prompt's answer (setPromptAnswer; authorised unless
// told otherwise) and stays.
//
// The folder: KX_PHOTOS_PATH, else userPicturesDirectory() + "/KXPlayer",
// made (with the pictures folder) when missing; setLibraryPath overrides
// both (a host, tests). Of a folder named by either of those only the last
// level is made.
#include <functional>
#include <memory>
#include <string>

#include "platform/services/ns_error.h"
#include "platform/ui/image.h"

namespace kxp {

enum class PHAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3, Limited = 4 };

inline constexpr const char* PHPhotosErrorDomain = "PHPhotosErrorDomain";
enum PHPhotosErrorCode : int64_t { PHPhotosErrorAccessDenied = 3311, PHPhotosErrorFolderMissing = 3300,
                                   PHPhotosErrorWriteFailed = 3301, PHPhotosErrorInvalidImage = 3302 };

class PHPhotoLibrary {
public:
    static PHAuthorizationStatus authorizationStatus();
    // The handler runs on a thread of its own, never the calling thread's
    // stack; hand the answer to the main queue before touching views.
    static void requestAuthorization(std::function<void(PHAuthorizationStatus)> handler);

    // ---- host and tests ----
    static void setAuthorizationStatus(PHAuthorizationStatus status);
    static void setPromptAnswer(PHAuthorizationStatus status);
    // Forgets what the host set: the environment decides again.
    static void resetAuthorization();
    static std::string libraryPath();
    static void setLibraryPath(const std::string& path);  // "" restores the default
    // Waits until every write and answer started so far has finished (tests, exit).
    static void waitForPendingWork();
};

// The user's pictures folder under the XDG rules: $XDG_PICTURES_DIR, else
// the one user-dirs.dirs names, else ~/Pictures. It may not exist yet.
std::string userPicturesDirectory();

using SavedPhotoCompletion = std::function<void(const UIImagePtr& image, const NSErrorPtr& error)>;

// Writes the image as a PNG under a new unique name in the library folder
// (temporary file, then renamed, never over an existing picture), off the
// main thread; then calls the completion on the main queue with nil or the
// error: access not granted, folder missing (its parent must exist; the
// folder itself is made), image empty, or the write failed.
void UIImageWriteToSavedPhotosAlbum(const UIImagePtr& image, SavedPhotoCompletion completion);

// The target-selector form: target held weakly (nothing is called once it is
// gone), the context handed back unchanged.
template <class T>
void UIImageWriteToSavedPhotosAlbum(const UIImagePtr& image, const std::shared_ptr<T>& target,
                                    void (T::*completion)(const UIImagePtr&, const NSErrorPtr&, void*),
                                    void* context) {
    std::weak_ptr<T> weak = target;
    UIImageWriteToSavedPhotosAlbum(image, [weak, completion, context](const UIImagePtr& img, const NSErrorPtr& e) {
        if (auto t = weak.lock()) ((*t).*completion)(img, e, context);
    });
}

}  // namespace kxp
