#pragma once
// The statistics overlay: a small dark panel in the picture's top left
// corner with what the engine says of how playback goes (codec and profile,
// stored and shown size, colour, frame rate, pictures shown, dropped and
// late, decoder threads, bit rate, buffered seconds, cache, audio device and
// latency). It reads the controller twice a second on its own timer, never
// from the frame path, and takes no touches.
// Main thread only.
#include <memory>
#include <string>

#include "core/KXPlayer.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

class KXStatisticsView : public kxp::UIView {
public:
    static constexpr double kRefreshInterval = 0.5;

    static std::shared_ptr<KXStatisticsView> create(const std::weak_ptr<KXPlayer>& player);
    ~KXStatisticsView() override;
    const char* className() const override { return "KXStatisticsView"; }

    // The timer runs while the view is shown; hidden, it reads nothing.
    void setShown(bool shown);
    bool isShown() const { return timer_ != nullptr; }
    // Reads the controller now and lays the panel out to fit.
    void refresh();
    const std::shared_ptr<kxp::UILabel>& textLabel() const { return label_; }

    // The panel's text for a set of figures, one line a subject.
    static std::string textForStatistics(const kxe::PlaybackStatistics& s);

private:
    void build();

    std::weak_ptr<KXPlayer> player_;
    std::shared_ptr<kxp::UILabel> label_;
    std::shared_ptr<kxp::Timer> timer_;
};

using KXStatisticsViewPtr = std::shared_ptr<KXStatisticsView>;
