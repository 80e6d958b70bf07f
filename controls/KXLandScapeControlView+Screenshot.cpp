// The landscape overlay's screenshot button (photo-library access, the
// permission alert, the thumbnail, the save), its more button and the more
// panel's hardware-decoding switch.
#include "controls/KXLandScapeControlView.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/photo_library.h"
#include "platform/services/toast_view.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "widgets/MoreMoreView.h"
#include "widgets/UIColor+Hex.h"

using namespace kxp;

namespace {

constexpr const char* kAlertTitle = "权限申请";
constexpr const char* kAlertMessage = "该功能需要访问相册权限，请到系统设置中开启";

// The range comes from the attributed string's own length, not from text.size(), which counts
// bytes: a Chinese character takes three in UTF-8, so a byte range would run past the end.
NSMutableAttributedStringPtr colouredText(const std::string& text, const char* hex, CGFloat fontSize) {
    auto attributed = std::make_shared<NSMutableAttributedString>(text);
    const NSRange all = NSMakeRange(0, attributed->length());
    attributed->addAttribute(NSForegroundColorAttributeName, UIColorHex::colorWithHexString(hex), all);
    attributed->addAttribute(NSFontAttributeName, UIFont::systemFontOfSize(fontSize), all);
    return attributed;
}

// The handler is empty because the alert dismisses itself on a tap. The colour goes in by key,
// since UIAlertAction has no public property for it.
std::shared_ptr<UIAlertAction> closingAction(const char* title, const char* hex) {
    auto action = UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default, [](UIAlertAction*) {});
    action->setValue("titleTextColor", UIColorHex::colorWithHexString(hex));
    return action;
}

}  // namespace

// ---- screenshot ----

void KXLandScapeControlView::screenShot() { checkPHAuthorizationStatus(); }

// First step of a screenshot: ask for access, then either explain the refusal or take the picture.
// The system prompt can stay up for long, so the overlay is captured weakly; if it is gone when
// the answer comes, nothing happens.
void KXLandScapeControlView::checkPHAuthorizationStatus() {
    std::weak_ptr<KXLandScapeControlView> weak = std::static_pointer_cast<KXLandScapeControlView>(sharedFromThis());
    // The answer may come on any thread; views are touched on the main queue only.
    PHPhotoLibrary::requestAuthorization([weak](PHAuthorizationStatus status) {
        dispatch::async([weak, status] {
            auto self = weak.lock();
            if (!self) return;
            switch (status) {
                // These three share one alert: none of them lets the picture be written.
                case PHAuthorizationStatus::NotDetermined:
                case PHAuthorizationStatus::Restricted:
                case PHAuthorizationStatus::Denied:
                    self->showAlert(kAlertTitle, kAlertMessage);
                    break;
                case PHAuthorizationStatus::Authorized:
                    self->handleScreenShot();
                    break;
                case PHAuthorizationStatus::Limited:
                    break;
            }
        });
    });
}

// Places the thumbnail at the lower left, or just outside the left edge: with a width of 160, say,
// the hidden position spans -160 to 0. Remaking drops the earlier constraints, so the two left
// offsets never conflict. The thumbnail must already be a subview, and the move takes effect only
// at the next layout pass.
void KXLandScapeControlView::placeThumbnail(const UIViewPtr& thumbnail, bool shown) {
    auto self = sharedFromThis();
    thumbnail->remakeConstraints([&](ConstraintMaker& make) {
        make.size().equalTo(thumbnailSize);
        make.left().equalTo(self->mas_left()).offset(shown ? thumbnailInset : -thumbnailSize.width);
        make.bottom().equalTo(self->mas_bottom()).offset(-thumbnailInset);
    });
}

// Runs once access is granted. Without a delegate or a picture it ends silently; otherwise the
// outcome of the save arrives in image(), which ignores the context pointer passed here as
// nullptr.
void KXLandScapeControlView::handleScreenShot() {
    auto d = delegate();
    const UIImagePtr picture = d ? d->landScapeScreenShot() : nullptr;
    if (!picture) return;
    // Written at once; the thumbnail waits for the answer, so that it never
    // says a picture was kept when it was not.
    UIImageWriteToSavedPhotosAlbum(picture, std::static_pointer_cast<KXLandScapeControlView>(sharedFromThis()),
                                   &KXLandScapeControlView::image, nullptr);
}

void KXLandScapeControlView::showThumbnail(const UIImagePtr& picture) {
    auto thumbnail = UIImageView::initWithImage(picture);
    thumbnail->layer()->setMasksToBounds(true);
    thumbnail->layer()->setCornerRadius(6);
    thumbnail->layer()->setBorderWidth(6);
    thumbnail->layer()->setBorderColor(UIColor::whiteColor());
    addSubview(thumbnail);
    placeThumbnail(thumbnail, true);
    // Settles the thumbnail at its resting place now; otherwise the slide could start from an
    // empty frame.
    layoutIfNeeded();

    // Both references are weak, so the waiting timer keeps neither the overlay nor the picture
    // alive. Each screenshot has its own thumbnail and timer, so a second one taken quickly lies
    // over the first and leaves by itself.
    std::weak_ptr<UIView> weakThumbnail = thumbnail;
    std::weak_ptr<KXLandScapeControlView> weak = std::static_pointer_cast<KXLandScapeControlView>(sharedFromThis());
    dispatch::after(thumbnailShownFor, [weak, weakThumbnail] {
        if (auto self = weak.lock()) self->slideThumbnailOut(weakThumbnail);
    });
}

void KXLandScapeControlView::slideThumbnailOut(const std::weak_ptr<UIView>& weakThumbnail) {
    auto thumbnail = weakThumbnail.lock();
    // A thumbnail that has been removed or moved to another view is left alone, as its constraints
    // are tied to this overlay.
    if (!thumbnail || thumbnail->superview().get() != this) return;
    UIView::animateWithDuration(
        thumbnailSlideDuration,
        [this, thumbnail] {
            // The new constraints are laid out inside the animation block; that layout is what
            // makes the frame change animate instead of jump. The block runs during the call, so a
            // plain this is enough, while the completion runs later and holds the thumbnail
            // weakly.
            placeThumbnail(thumbnail, false);
            layoutIfNeeded();
        },
        // Out of sight for good: each one holds a full-resolution picture, so
        // keeping them would grow the overlay by a frame per screenshot.
        [weakThumbnail](bool) {
            if (auto t = weakThumbnail.lock()) t->removeFromSuperview();
        });
}

// Receives the result of the save started in handleScreenShot; a null error means success.
void KXLandScapeControlView::image(const UIImagePtr& picture, const NSErrorPtr& error, void*) {
    NSLog("%s", error ? "保存失败" : "保存成功");
    if (!error) {
        if (picture) showThumbnail(picture);
        return;
    }
    // Over the whole screen: the viewer may have left full screen (and this
    // overlay) by the time the answer comes.
    UIViewPtr over = window();
    // An overlay that is in no window has nothing larger to offer, so the toast goes on the
    // overlay itself.
    if (!over) over = sharedFromThis();
    auto toast = ToastView::showAddedTo(over, true);
    toast->setMode(ToastMode::Text);
    toast->label()->setText("保存失败");
    toast->hideAnimated(true, saveFailedToastFor);
}

// ---- the permission alert ----

void KXLandScapeControlView::showAlert(const std::string& title, const std::string& message) {
    auto attributedMessage = colouredText(message, "0x324558", 13);
    auto attributedTitle = colouredText(title, "0x273849", 17);
    auto alert = UIAlertController::alertControllerWithTitle(title, message, UIAlertControllerStyle::Alert);
    // The styled texts replace the plain ones given at creation. They are set by key because
    // UIAlertController has no public properties for them, so the key strings must match exactly.
    alert->setValue("attributedTitle", NSAttributedStringPtr(attributedTitle));
    alert->setValue("attributedMessage", NSAttributedStringPtr(attributedMessage));
    alert->addAction(closingAction("取消", "0x4C5E70"));
    alert->addAction(closingAction("确定", "0x15A675"));
    auto presenter = getCurrentVC();
    // Without a presenter the alert is dropped and only the log tells of it.
    if (!presenter) {
        NSLog("KXLandScapeControlView: no view controller to show the permission alert from");
        return;
    }
    presenter->presentViewController(alert, true);
}

// Finds a controller to present from, or nullptr when there is no key window or it has no root
// controller.
UIViewControllerPtr KXLandScapeControlView::getCurrentVC() {
    auto& application = UIApplication::sharedApplication();
    UIWindowPtr window = application.keyWindow();
    if (!window) return nullptr;
    // The key window may be one raised above the application, such as an alert's. The first window
    // at normal level is taken instead; if there is none, the key window stays.
    if (window->windowLevel() != UIWindowLevelNormal) {
        for (const auto& candidate : application.windows()) {
            if (candidate && candidate->windowLevel() == UIWindowLevelNormal) {
                window = candidate;
                break;
            }
        }
    }
    const auto& subviews = window->subviews();
    if (!subviews.empty()) {
        // A controller's root view has that controller as its next responder, so the window's
        // first subview usually leads to it. Any other responder fails the cast, and the root
        // controller is used.
        if (auto vc = std::dynamic_pointer_cast<UIViewController>(subviews.front()->nextResponder())) return vc;
    }
    return window->rootViewController();
}

// ---- more panel and hardware decoding ----

void KXLandScapeControlView::MoreAndmoreClickAction(UIButton*) {
    auto panel = MoreMoreView::MoremoreView();
    if (auto control = panel ? panel->switchHardware() : nullptr) {
        control->addTarget(std::static_pointer_cast<KXLandScapeControlView>(sharedFromThis()),
                           &KXLandScapeControlView::swicthHWCodec, UIControlEventValueChanged);
    }
    // The delegate gets the panel after the switch is wired and may add rows of its own. The
    // player's bars are hidden even when no panel could be made.
    if (auto d = delegate(); d && panel) d->landScapeMorePanelDidOpen(panel);
    hiddenPlayernav();
}

// The player is told first, then the choice is stored. It is stored without a delegate too, so the
// setting survives even if no player took it.
void KXLandScapeControlView::swicthHWCodec(UISwitch* sender) {
    if (!sender) return;
    const bool on = sender->isOn();
    if (auto d = delegate()) d->landScapeSwitchHWCodec(on);
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(on, kKXHardwareCodecDefaultsKey);
    defaults.synchronize();
}
