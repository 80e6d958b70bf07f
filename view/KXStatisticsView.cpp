/*
 * Shows playback figures as a text panel that a repeating timer keeps up to date. A new panel
 * starts hidden. Showing it fills in the text at once and starts the timer, and hiding it drops
 * the timer, so the timer pointer doubles as the shown state. Each refresh asks the weakly held
 * player for its statistics, turns them into text and then resizes the label and panel around the
 * result.
 */
#include "view/KXStatisticsView.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/ui/color.h"
#include "platform/ui/font.h"

using namespace kxp;

namespace {

constexpr CGFloat kPadding = 6;
constexpr CGFloat kMaxWidth = 300;
// Below the overlays' top bar (back, title), which stays usable.
constexpr CGFloat kTop = 50;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Cuts the result at 255 characters plus the terminator. The limit applies to each call, which is
// why the panel's text is built one line at a time.
std::string format(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

std::string orUnknown(const std::string& text) { return text.empty() ? "?" : text; }

// Zero or less counts as unknown. 2500000 gives "2.5 Mb/s" and 800000 gives "800 kb/s".
std::string bitRateText(int64_t bitsPerSecond) {
    if (bitsPerSecond <= 0) return "? b/s";
    if (bitsPerSecond >= 1000000) return format("%.1f Mb/s", static_cast<double>(bitsPerSecond) / 1e6);
    return format("%.0f kb/s", static_cast<double>(bitsPerSecond) / 1e3);
}

}  // namespace

std::shared_ptr<KXStatisticsView> KXStatisticsView::create(const std::weak_ptr<KXPlayer>& player) {
    // The size is provisional: refresh() keeps this origin and replaces width and height.
    auto view = makeView<KXStatisticsView>(CGRectMake(8, kTop, kMaxWidth, 40));
    view->player_ = player;
    view->build();
    return view;
}

KXStatisticsView::~KXStatisticsView() {
    // The timer repeats until invalidated; dropping the pointer alone would only give up this
    // view's reference.
    if (timer_) timer_->invalidate();
}

void KXStatisticsView::build() {
    setBackgroundColor(UIColor::colorWithWhite(0, 0.6));
    layer()->setCornerRadius(4);
    setUserInteractionEnabled(false);
    label_ = UILabel::create(CGRectMake(kPadding, kPadding, kMaxWidth - 2 * kPadding, 28));
    // Zero means no line limit, which the multi-line text needs.
    label_->setNumberOfLines(0);
    label_->setTextColor(UIColor::whiteColor());
    // The text lines up its columns with spaces, so it wants a fixed-width font; the system font
    // stands in when this one is not found.
    auto mono = UIFont::fontWithName("DejaVu Sans Mono", 9);
    label_->setFont(mono ? mono : UIFont::systemFontOfSize(9));
    addSubview(label_);
    setHidden(true);
}

void KXStatisticsView::setShown(bool shown) {
    setHidden(!shown);
    if (!shown) {
        if (timer_) timer_->invalidate();
        timer_.reset();
        return;
    }
    // A repeated show keeps the running timer; a second one would replace the pointer and leave
    // the first without an owner here to invalidate it.
    if (timer_) return;
    // Fills the panel now, as the first tick comes only after a full interval.
    refresh();
    // The view owns the timer and the timer owns the callback, so a strong pointer here would form
    // a cycle.
    std::weak_ptr<KXStatisticsView> weak = std::static_pointer_cast<KXStatisticsView>(shared_from_this());
    timer_ = Timer::timerWithTimeInterval(kRefreshInterval, true, [weak](Timer&) {
        if (auto view = weak.lock()) view->refresh();
    });
    RunLoop::main().addTimer(timer_, RunLoopMode::Common);
}

void KXStatisticsView::refresh() {
    auto player = player_.lock();
    // Once the player is gone, default figures are formatted instead.
    label_->setText(textForStatistics(player ? player->statistics() : kxe::PlaybackStatistics{}));
    const CGSize text = label_->sizeThatFits(CGSizeMake(kMaxWidth - 2 * kPadding, 1000));
    // Rounding up keeps a fractional size from clipping the text. A measured 200.3 by 70.2 gives a
    // label of 201 by 71 and, with 6 points of padding on each side, a panel of 213 by 83.
    label_->setFrame(CGRectMake(kPadding, kPadding, std::ceil(text.width), std::ceil(text.height)));
    setFrame(CGRectMake(frame().origin.x, frame().origin.y, std::ceil(text.width) + 2 * kPadding,
                        std::ceil(text.height) + 2 * kPadding));
}

std::string KXStatisticsView::textForStatistics(const kxe::PlaybackStatistics& s) {
    std::string text;
    if (s.videoCodec.empty()) {
        text += "video   none\n";
    } else {
        text += format("video   %s%s%s  %dx%d -> %dx%d\n", s.videoCodec.c_str(), s.videoProfile.empty() ? "" : " ",
                       s.videoProfile.c_str(), s.storedWidth, s.storedHeight, s.shownWidth, s.shownHeight);
        // Three significant digits: 59.94 reads "59.9" and 23.976 reads "24".
        text += format("colour  %s  %.3g fps\n", orUnknown(s.colour).c_str(), s.frameRate);
        text += format("decoder %d thread%s, %s\n", s.decoderThreads, s.decoderThreads == 1 ? "" : "s",
                       s.hardwareDecoding ? "hardware" : "software");
    }
    text += format("shown   %lld  dropped %lld  late %lld\n", static_cast<long long>(s.picturesShown),
                   static_cast<long long>(s.picturesDropped), static_cast<long long>(s.picturesLate));
    text += format("input   %s  %.1f s buffered\n", bitRateText(s.bitRate).c_str(), s.bufferedSeconds);
    // The cache line is left out until there has been at least one lookup.
    if (s.cacheHits + s.cacheMisses > 0)
        text += format("cache   %lld hits  %lld misses\n", static_cast<long long>(s.cacheHits),
                       static_cast<long long>(s.cacheMisses));
    // The audio line comes last and has no newline, so the label does not measure an empty line
    // below it.
    if (s.audioCodec.empty()) {
        text += "audio   none";
    } else {
        text += format("audio   %s  %s  %.0f ms", s.audioCodec.c_str(), orUnknown(s.audioDevice).c_str(),
                       s.audioLatency * 1000);
    }
    return text;
}
