#include "engine/ffmpeg/playback/demux_loop.h"

#include <chrono>
#include <cmath>

#include "engine/ffmpeg/media_clock.h"
#include "engine/ffmpeg/playback/audio_path.h"
#include "engine/ffmpeg/playback/playback_clock.h"
#include "engine/ffmpeg/playback/session.h"
#include "engine/ffmpeg/playback/video_path.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

namespace {
// FFmpeg's "try again" gives nothing to wait on: the reader looks again after this.
constexpr double kTryAgainSeconds = 0.005;
// A live item's latency is looked at this often, and may grow by this many
// target durations past what the viewer chose before the edge is joined again.
constexpr double kLagCheckSeconds = 0.25;
constexpr double kLagBoundTargets = 3.0;
// At the edge: within a target duration of it (the playlist's reloads move
// the edge a segment at a time).
constexpr double kAtEdgeTargets = 1.0;

// The streams playback leaves out of the input's reads.
void discardAllBut(AVFormatContext* ic, int vi, int ai) {
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const int n = static_cast<int>(i);
        ic->streams[i]->discard = n == vi || n == ai ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}
}  // namespace

void DemuxLoop::start(std::vector<Option> snapshot, std::function<void()> body) {
    snapshot_ = std::move(snapshot);
    queues_ = std::make_unique<PacketQueues>(2, settings_.maxBufferBytes);
    reader_ = std::thread([this, body = std::move(body)] {
        body();
        {
            std::lock_guard<std::mutex> lock(doneMutex_);
            done_ = true;
        }
        doneCv_.notify_all();
    });
}

void DemuxLoop::join(double maxWait) {
    if (!reader_.joinable()) return;
    bool done;
    {
        std::unique_lock<std::mutex> lock(doneMutex_);
        done = doneCv_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, maxWait)), [this] { return done_; });
    }
    if (done) {
        reader_.join();
    } else {
        // Stuck inside the operating system; it holds its own reference and
        // releases everything when the call returns.
        kxp::NSLog("engine: the read thread is still blocked; leaving it to finish on its own");
        reader_.detach();
    }
}

bool DemuxLoop::openStreams() {
    auto opened = openInput(session_.url(), snapshot_, [this] { return liveInterrupted(); }, livePlaylistWatcher());
    if (epoch_.aborted()) return false;
    if (!opened.input) {
        session_.fail(opened.error == ErrorCode::None ? ErrorCode::IoUnspecified : opened.error, opened.message);
        return false;
    }
    input_ = std::move(opened.input);
    AVFormatContext* ic = input_->get();
    // A live playlist's media time starts at the oldest segment it held when
    // it was opened, not at the one playback starts with.
    int64_t start = ic->start_time;
    liveHls_ = live_.window().live;
    if (liveHls_ && start != AV_NOPTS_VALUE && joinedSequence_ >= 0)
        start -= Timestamp::fromSeconds(live_.startOf(joinedSequence_), AV_TIME_BASE_Q).value;
    unseekable_ = !liveHls_ && ic->duration <= 0 && ic->pb && !(ic->pb->seekable & AVIO_SEEKABLE_NORMAL);
    startTime_ = Timestamp{start, AV_TIME_BASE_Q}.seconds();  // 0 when unknown

    int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi >= 0 && (ic->streams[vi]->disposition & AV_DISPOSITION_ATTACHED_PIC)) vi = -1;
    int ai = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, vi, nullptr, 0);
    discardAllBut(ic, vi, ai);
    subtitles_.open(ic, start, settings_.subtitles && vi >= 0, settings_.subtitleUrl,
                    input_->subtitleRenditions(), settings_.subtitleTrack, snapshot_, [this] { return epoch_.aborted(); });
    if (vi >= 0) video_.open(ic, vi, snapshot_, start);
    if (ai >= 0) audio_.open(ic, ai, snapshot_, startTime_);
    tracks_.set(TrackChoice::list(ic), audio_.active() ? ai : -1);
    if (epoch_.aborted()) return false;
    if (!video_.active() && !audio_.active()) {
        session_.fail(vi < 0 && ai < 0 ? ErrorCode::DemuxNoStreams : ErrorCode::DecodeUnsupportedCodec, "no playable stream");
        return false;
    }
    if (video_.active()) queues_->setTimeBase(kVideoQueue, video_.timeBase());
    if (audio_.active()) queues_->setTimeBase(kAudioQueue, audio_.timeBase());
    session_.setDuration(ic->duration > 0 ? ic->duration / static_cast<double>(AV_TIME_BASE) : 0.0);
    return true;
}

void DemuxLoop::loop() {
    PacketPtr pkt = makePacket();
    bool ended = false;
    while (!epoch_.aborted()) {
        const uint32_t seen = bell_.sequence();
        if (session_.seekPending()) {
            performSeek();
            ended = false;
            continue;
        }
        if (const int audio = tracks_.takeAudioSwitch(); audio >= 0) {
            switchAudio(audio);
            ended = false;
            continue;
        }
        if (ended) {
            bell_.waitAfter(seen);
            continue;
        }
        subtitles_.update(input_->get());
        int r = input_->readFrame(pkt.get());
        cacheHits_.store(input_->cacheHits(), std::memory_order_relaxed);
        cacheMisses_.store(input_->cacheMisses(), std::memory_order_relaxed);
        if (r >= 0) {
            route(pkt.get());
            keepUpWithEdge();
            continue;
        }
        if (epoch_.aborted()) break;
        // A seek cut a live playlist's read short: the seek opens it anew.
        if (liveHls_ && session_.seekPending()) continue;
        if (r == AVERROR(EAGAIN)) {
            bell_.waitAfter(seen, monotonicSeconds() + kTryAgainSeconds);
            continue;
        }
        inputEnded(r);
        ended = true;
    }
}

void DemuxLoop::inputEnded(int r) {
    const bool failed = !input_->endedNormally(r);
    if (failed) kxp::NSLog("engine: read failed (%s); playing out what is buffered", errorString(r).c_str());
    // The session hears of the failure before the end markers go out: a
    // path that drains them at once must finish with the error, not as ended.
    if (failed) session_.inputEnded(true, input_->errorFor(r), input_->failureDetail());
    else session_.inputEnded(false, ErrorCode::None, {});
    // What is buffered still plays; the end then reports the error.
    const int s = epoch_.current();
    if (video_.active()) queues_->pushEnd(kVideoQueue, s);
    if (audio_.active()) queues_->pushEnd(kAudioQueue, s);
}

void DemuxLoop::route(AVPacket* pkt) {
    const int q = pkt->stream_index == video_.index() ? kVideoQueue : pkt->stream_index == audio_.index() ? kAudioQueue : -1;
    if (q == kVideoQueue && requeuedUntilDts_ != AV_NOPTS_VALUE) {
        if (pkt->dts != AV_NOPTS_VALUE && pkt->dts <= requeuedUntilDts_) {
            av_packet_unref(pkt);  // queued before the audio switch went back
            return;
        }
        requeuedUntilDts_ = AV_NOPTS_VALUE;
    }
    if (q < 0) {
        subtitles_.take(pkt);
        av_packet_unref(pkt);
        return;
    }
    const int64_t dts = pkt->dts;
    Timestamp ts{pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, input_->get()->streams[pkt->stream_index]->time_base};
    if (ts.valid()) {
        ts.value += std::max<int64_t>(pkt->duration, 0);
        session_.noteBuffered(ts.seconds() - startTime_);
    }
    PacketPtr owned = makePacket();
    av_packet_move_ref(owned.get(), pkt);
    // A packet given up for a switch is read again: the switch goes back
    // to before it.
    auto cancel = [this] { return epoch_.aborted() || session_.seekPending() || tracks_.audioSwitchWaits(); };
    if (!queues_->push(q, std::move(owned), epoch_.current(), cancel)) return;
    if (q == kVideoQueue && dts != AV_NOPTS_VALUE) lastVideoDts_ = dts;
    session_.updateLoadState();
}

bool DemuxLoop::selectTrack(TrackKind kind, int id) {
    if (!tracks_.select(kind, id)) return false;
    wake();  // a reader waiting for room (paused, the queues full) takes it up too
    return true;
}

void DemuxLoop::switchAudio(int i) {
    AVFormatContext* ic = input_->get();
    const int from = audio_.index();
    if (i == from || i < 0 || i >= static_cast<int>(ic->nb_streams) || from < 0) return;
    // From what is heard now: the new track's decoder takes up from a
    // little past it, and the ring drops the old sound from there.
    double at = clock_.time(epoch_.current(), audio_.leads(epoch_.current()));
    if (std::isnan(at)) at = audio_.decodedUntil();
    ic->streams[from]->discard = AVDISCARD_ALL;
    ic->streams[i]->discard = AVDISCARD_DEFAULT;
    // The decoders keep streams of the input they were opened on.
    AVStream* st = (origin_ ? origin_->get() : ic)->streams[i];
    audio_.switchTo(st);
    queues_->flushQueue(kAudioQueue);
    queues_->setTimeBase(kAudioQueue, st->time_base);
    tracks_.audioSwitched(i);
    if (!std::isnan(at)) {
        const int64_t ts = Timestamp::fromSeconds(std::max(0.0, at) + startTime_, AV_TIME_BASE_Q).value;
        const int r = input_->seek(-1, INT64_MIN, ts, ts, 0);
        if (r < 0) kxp::NSLog("engine: going back for the new audio track failed: %s", errorString(r).c_str());
        else requeuedUntilDts_ = lastVideoDts_;
    }
    kxp::NSLog("engine: audio from stream %d instead of %d, from %.3f s", i, from, at);
    audio_.wake();
    session_.updateLoadState();
}

void DemuxLoop::performSeek() {
    requeuedUntilDts_ = AV_NOPTS_VALUE;  // the queues start afresh
    const Session::SeekTicket seek = session_.beginSeek();
    // Joining a live edge lands where the edge's segment starts: a target
    // past it would wait for segments still to come, with nothing buffered.
    const bool toEdge = liveHls_ && seek.target >= live_.window().edge;
    if ((accurateOnce_.exchange(false) || settings_.accurateSeek) && !toEdge)
        session_.setAccurateTarget(seek.target, seek.serial);
    if (liveHls_) {
        forgetChosenLag();  // what the viewer chose is measured once it lands
        reopenLiveAt(seek.target);
    } else {
        const int64_t ts = Timestamp::fromSeconds(seek.target + startTime_, AV_TIME_BASE_Q).value;
        int r = input_->seek(-1, INT64_MIN, ts, ts, 0);
        if (r < 0) kxp::NSLog("engine: seek to %.3f failed: %s", seek.target, errorString(r).c_str());
    }
    queues_->flush();
    // The pictures of the old serial are left to the presenter, which may
    // be looking at the front one, and the old audio to the output; both
    // drop them by their serial. Whoever waits on the old serial gives up.
    wake();
    video_.wake();
    audio_.wake();
    session_.updateLoadState();
}

PlaylistWatcher DemuxLoop::livePlaylistWatcher() {
    return [this](const std::string& text, bool opening) -> std::optional<int> {
        const MediaPlaylist p = MediaPlaylist::parse(text);
        if (!p.media) return std::nullopt;
        live_.note(p);
        if (!opening || p.ended) return std::nullopt;
        const std::optional<int> index = liveTarget_ ? live_.startIndexFor(p, *liveTarget_) : std::nullopt;
        joinedSequence_ = LiveTimeline::startSequence(p, index ? *index : -LiveTimeline::kEdgeSegments);
        return index;
    };
}

bool DemuxLoop::reopenLiveAt(double target) {
    const LiveTimeline::Window w = live_.window();
    liveTarget_ = target < w.edge ? std::optional<double>(target) : std::nullopt;
    auto opened = openInput(session_.url(), snapshot_, [this] { return liveInterrupted(); }, livePlaylistWatcher());
    liveTarget_.reset();
    if (!opened.input) {
        // A newer seek cut it short: that one opens it again. Otherwise the
        // input before may have been cut short for this seek: the item
        // fails with what the open said.
        if (epoch_.aborted() || session_.seekPending()) return false;
        kxp::NSLog("engine: live seek to %.3f failed: %s", target, opened.message.c_str());
        session_.fail(opened.error == ErrorCode::None ? ErrorCode::IoUnspecified : opened.error, opened.message);
        return false;
    }
    // The first input stays: the decoders were opened on its streams.
    if (!origin_) origin_ = std::move(input_);
    input_ = std::move(opened.input);
    discardAllBut(input_->get(), video_.index(), audio_.index());
    return true;
}

// A stall (the network, the machine) leaves playback further behind the
// live edge than it was; a live item should not drift ever later. The lag
// the viewer chose is the smallest one seen since the last seek landed or
// playback resumed (a pause, a seek back and a rate below one are the
// viewer's own; the reader may have waited through a pause, so the
// session's count of them tells), measured against a window read since
// (one read before the reader waited is old). When the
// lag grows past it by more than kLagBoundTargets target durations, the
// playlist is opened again that far behind its edge, which skips what the
// stall held up: the viewer loses those seconds, never the edge.
void DemuxLoop::keepUpWithEdge() {
    if (!liveHls_ || session_.seekPending()) return;
    const double now = monotonicSeconds();
    if (now < nextLagCheck_) return;
    nextLagCheck_ = now + kLagCheckSeconds;
    if (session_.holdsClock() || clock_.rate() < 1.0f || session_.pauses() != pausesSeen_) {
        pausesSeen_ = session_.pauses();
        forgetChosenLag();
        return;
    }
    if (!chosenLag_ && live_.notes() == notesAtReset_) return;
    const int cur = epoch_.current();
    const double at = clock_.time(cur, audio_.leads(cur));
    if (std::isnan(at) || session_.heldTime()) return;  // a seek has not landed
    const LiveTimeline::Window w = live_.window();
    const double lag = std::max(0.0, w.edge - at);
    if (!chosenLag_ || lag < *chosenLag_) chosenLag_ = lag;
    if (lag <= *chosenLag_ + kLagBoundTargets * w.targetDuration) return;
    kxp::NSLog("engine: %.1f s behind the live edge after a stall (%.1f s chosen); catching up", lag, *chosenLag_);
    const double target = std::max(w.start, w.edge - *chosenLag_);
    if (session_.requestSeek(target, at)) {
        video_.wake();
        audio_.wake();
    }
}

bool DemuxLoop::liveInterrupted() const {
    // FFmpeg's hls waits inside a read for the playlist to grow (up to a
    // target duration); a seek in a live playlist replaces the input, so it
    // need not wait for that read to end.
    return epoch_.aborted() || (liveHls_ && session_.seekPending());
}

void DemuxLoop::forgetChosenLag() {
    chosenLag_.reset();
    notesAtReset_ = live_.notes();
}

LiveWindow DemuxLoop::liveWindow(double at) const {
    LiveWindow out;
    if (unseekable_) {
        out.live = true;
        out.start = out.end = out.edge = at;
        out.atEdge = true;
        return out;
    }
    if (!liveHls_) return out;
    const LiveTimeline::Window w = live_.window();
    out.live = w.live;
    out.start = w.start;
    out.end = w.end;
    out.edge = w.edge;
    out.atEdge = at >= w.edge - kAtEdgeTargets * w.targetDuration;
    return out;
}

bool DemuxLoop::nextPacket(int queue, AVCodecContext* ctx, int& decSerial, QueuedPacket& qp, bool* restarted,
                           const std::function<void()>& look) {
    if (restarted) *restarted = false;
    while (!epoch_.aborted()) {
        if (look) look();
        qp = QueuedPacket{};
        const bool watch = !clock_.paused();
        auto cancel = [this, watch] { return epoch_.aborted() || watch == clock_.paused(); };
        auto r = queues_->pop(queue, qp, cancel, watch ? monotonicSeconds() + kStallSeconds : WakeSignal::kNever);
        if (r == PacketQueues::PopResult::Cancelled) continue;
        if (r == PacketQueues::PopResult::TimedOut) {
            session_.noteStarved();
            continue;
        }
        if (qp.serial != epoch_.current()) continue;
        if (qp.serial != decSerial) {
            if (decSerial != -1) avcodec_flush_buffers(ctx);
            decSerial = qp.serial;
            if (restarted) *restarted = true;
        }
        return true;
    }
    return false;
}

LoadStateMachine::Buffer DemuxLoop::buffer() const {
    LoadStateMachine::Buffer b;
    if (video_.active()) b.aheadSeconds = std::min(b.aheadSeconds, queues_->seconds(kVideoQueue));
    if (audio_.active()) b.aheadSeconds = std::min(b.aheadSeconds, queues_->seconds(kAudioQueue));
    b.full = queues_->full();
    return b;
}

void DemuxLoop::wake() {
    if (queues_) queues_->wake();
    bell_.ring();
}

}  // namespace kxe::ff
