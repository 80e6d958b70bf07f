/*
 * Turns calls from the main, read, decoder and presenter threads into one item's flags, and
 * derives the playback and load states from them. A method changes flags under m_, refreshes the
 * derived state and queues an event where one is due; the events go out when its EventLock ends. A
 * seek passes through three steps: requestSeek or play stores the target, beginSeek takes it under
 * a new serial, and completeSeek closes it. An input failure is only stored by inputEnded;
 * checkEnded reports it once the buffered part has played out.
 */
#include "engine/ffmpeg/playback/session.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/log.h"

namespace kxe::ff {

// The events are taken out while m_ is still held, then fired without it, so a handler may call
// back into the session. Another thread can get in between: a handler that asks for the state
// reads the newest one, not necessarily the one that queued its event.
Session::EventLock::~EventLock() {
    std::vector<PendingEvent> events;
    events.swap(s_.pending_);
    lock_.unlock();
    for (const PendingEvent& e : events) s_.fire(e);
}

void Session::fire(const PendingEvent& e) {
    switch (e.kind) {
        case EventKind::LoadState: raise(events_.loadStateChanged); break;
        case EventKind::PlaybackState: raise(events_.playbackStateChanged); break;
        case EventKind::Prepared: raise(events_.preparedChanged); break;
        case EventKind::Finished: raise(events_.finished, e.reason, e.error); break;
    }
}

// Call it after the flags are changed and under an EventLock; under a plain lock the event would
// sit in pending_ until the next EventLock ends.
void Session::refreshStateLocked() {
    PlaybackState s = playbackStateFor(PlaybackFacts{prepared_, finished_, stopped_, seekingLocked(), seekForward_, paused_});
    if (s == lastState_) return;
    lastState_ = s;
    queueLocked(EventKind::PlaybackState);
}

// The gauge takes the queues' locks while m_ is held, so no caller may come here holding a queue's
// lock. The percentage is stored even when the bits are unchanged and no event goes out.
void Session::updateLoadStateLocked(bool always) {
    if (!gauge_) return;
    LoadStateMachine::Buffer b = gauge_();
    b.eof = eof_;
    const LoadState bits = load_.update(b);
    bufferingPercent_ = LoadStateMachine::percent(b);
    if (bits == lastLoad_ && !always) return;
    lastLoad_ = bits;
    queueLocked(EventKind::LoadState);
}

void Session::updateLoadState() {
    EventLock lock(*this);
    updateLoadStateLocked();
}

// --- the main thread's calls --------------------------------------------------

bool Session::start(bool autoplay, bool& playing) {
    std::lock_guard<std::mutex> lock(m_);
    if (stopped_) return false;
    // A pause() made before the start outlasts autoplay: paused_ stays true and `playing` comes
    // back false.
    if (!playChosen_) paused_ = !autoplay;
    playing = !paused_;
    return true;
}

bool Session::play() {
    EventLock lock(*this);
    if (stopped_) return false;
    // After an error this is skipped: paused_ is cleared, but finished_ stays set and nothing is
    // read again.
    if (finished_ && error_ == ErrorCode::None && prepared_) {
        // Played to the end: play again from the start.
        finished_ = false;
        seekTarget_ = 0.0;
        seekForward_ = false;
        seekRequested_ = true;
        seekFlag_ = true;
    }
    paused_ = false;
    playChosen_ = true;
    refreshStateLocked();
    return true;
}

bool Session::pause() {
    EventLock lock(*this);
    if (stopped_) return false;
    paused_ = true;
    ++pauses_;
    playChosen_ = true;
    refreshStateLocked();
    return true;
}

bool Session::requestSeek(double seconds, double now) {
    EventLock lock(*this);
    if (stopped_ || error_ != ErrorCode::None) return false;
    // Unknown duration (a live stream): still a time FFmpeg can hold.
    seconds = std::clamp(seconds, 0.0, durationSec_ > 0 ? durationSec_ : 1e9);
    // Compared after the clamp: in a 60 s item standing at 60, a request for 75 becomes 60 and
    // counts as forward.
    seekForward_ = seconds >= now;
    // A second request before beginSeek overwrites the first, so only the latest target is sought.
    seekTarget_ = seconds;
    seekRequested_ = true;
    seekFlag_ = true;
    finished_ = false;  // seeking back into an item that ended
    refreshStateLocked();
    return true;
}

bool Session::stop() {
    EventLock lock(*this);
    if (stopped_) return false;
    stopped_ = true;
    // Read before finished_ is set: an item that already ended or failed has had its finish event
    // and gets no second one.
    const bool notify = !finished_;
    finished_ = true;
    refreshStateLocked();
    if (notify) finishLocked(FinishReasonUserExited, ErrorCode::None);
    return true;
}

void Session::markStopped() {
    std::lock_guard<std::mutex> lock(m_);
    stopped_ = true;
}

bool Session::holdsClock() const {
    std::lock_guard<std::mutex> lock(m_);
    return paused_ || finished_ || stopped_;
}

// --- read thread --------------------------------------------------------------

void Session::setDuration(double seconds) {
    std::lock_guard<std::mutex> lock(m_);
    durationSec_ = seconds;
}

void Session::markPrepared() {
    EventLock lock(*this);
    prepared_ = true;
    queueLocked(EventKind::Prepared);
    refreshStateLocked();
}

// Serial and flags change in one step under m_, so checkEnded sees either the waiting request or
// the new serial. seekingSerial_ keeps the session seeking once seekRequested_ is cleared.
Session::SeekTicket Session::beginSeek() {
    std::lock_guard<std::mutex> lock(m_);
    seekRequested_ = false;
    seekFlag_ = false;
    const int s = epoch_.serial.load() + 1;
    epoch_.serial = s;
    seekingSerial_ = s;
    eof_ = false;
    readError_ = ErrorCode::None;  // a seek reads again
    readDetail_.clear();
    // noteBuffered only ever raises this value, so after a backward seek the old end would
    // otherwise remain.
    bufferedEnd_ = seekTarget_;
    return SeekTicket{seekTarget_, s};
}

void Session::inputEnded(bool failed, ErrorCode error, const std::string& detail) {
    EventLock lock(*this);
    eof_ = true;
    if (failed) {
        readError_ = error;
        readDetail_ = detail;
    } else if (durationSec_ > 0) {
        bufferedEnd_ = durationSec_;
    }
    updateLoadStateLocked();
}

void Session::noteBuffered(double end) {
    std::lock_guard<std::mutex> lock(m_);
    // With a duration of 60, a packet ending at 60.4 counts as 60; a duration of 0 is unknown and
    // sets no cap.
    if (end > bufferedEnd_) bufferedEnd_ = durationSec_ > 0 ? std::min(end, durationSec_) : end;
}

// --- decoders and presenter ---------------------------------------------------

double Session::accurateTarget(int serial) const {
    // setAccurateTarget writes the target before the serial, so a matching serial is never paired
    // with an older seek's target.
    if (accurateSerial_.load() != serial) return std::nan("");
    return accurateTarget_.load();
}

void Session::fail(ErrorCode code, const std::string& why) {
    EventLock lock(*this);
    // The first error wins; failures that follow from other threads are dropped.
    if (finished_ || stopped_) return;
    kxp::NSLog("engine: playback error %s (%s)", errorCodeName(code), why.c_str());
    error_ = code;
    errorText_ = errorDescription(code, url_, why);
    finished_ = true;
    refreshStateLocked();
    finishLocked(FinishReasonPlaybackError, code);
}

void Session::checkEnded(int s, bool othersDone) {
    EventLock lock(*this);
    if (!othersDone || finished_ || stopped_ || seekRequested_ || s != epoch_.current()) return;
    finished_ = true;
    // A later seek clears finished_ but not this, so the item stays paused there until play().
    paused_ = true;
    // A seek that reached the end without any output is closed here; otherwise the session would
    // count as seeking for good.
    seekingSerial_ = -1;
    if (readError_ != ErrorCode::None) {
        kxp::NSLog("engine: playback error %s (the input failed)", errorCodeName(readError_));
        error_ = readError_;
        errorText_ = errorDescription(readError_, url_, readDetail_);
        refreshStateLocked();
        finishLocked(FinishReasonPlaybackError, readError_);
        return;
    }
    refreshStateLocked();
    finishLocked(FinishReasonPlaybackEnded, ErrorCode::None);
}

bool Session::completeSeek(int s) {
    EventLock lock(*this);
    // With seek 4 under way, output of serial 3 changes nothing, and only the first output of 4
    // returns true. If a newer request waits, the session stays seeking for that one.
    if (seekingSerial_ != s || seekRequested_) return false;
    seekingSerial_ = -1;
    refreshStateLocked();
    updateLoadStateLocked(true);
    return true;
}

void Session::completeSeekWithoutPicture(int s) {
    if (completeSeek(s)) raise(events_.seekCompletedWithoutPicture);
}

void Session::markFirstFrame() {
    EventLock lock(*this);
    if (load_.playable()) return;
    load_.firstFrameDecoded();
    updateLoadStateLocked();
}

void Session::noteStarved() {
    EventLock lock(*this);
    const bool playing = prepared_ && !paused_ && !finished_ && !stopped_ && !seekingLocked();
    if (load_.starved(playing, eof_)) updateLoadStateLocked();
}

// --- queries ------------------------------------------------------------------

std::optional<double> Session::heldTime() const {
    std::lock_guard<std::mutex> lock(m_);
    // Tested before the end, so a replay from the end shows its target 0 rather than the duration.
    if (seekingLocked()) return seekTarget_;
    if (finished_ && error_ == ErrorCode::None && prepared_ && !stopped_ && durationSec_ > 0) return durationSec_;
    return std::nullopt;
}

double Session::duration() const {
    std::lock_guard<std::mutex> lock(m_);
    return durationSec_;
}

double Session::playableDuration() const {
    std::lock_guard<std::mutex> lock(m_);
    return bufferedEnd_;
}

bool Session::isPlaying() const {
    std::lock_guard<std::mutex> lock(m_);
    // Stays true during a seek, which playbackState() takes into account separately.
    return prepared_ && !paused_ && !finished_ && !stopped_;
}

bool Session::isPrepared() const {
    std::lock_guard<std::mutex> lock(m_);
    return prepared_;
}

int64_t Session::bufferingProgress() const {
    std::lock_guard<std::mutex> lock(m_);
    return bufferingPercent_;
}

LoadState Session::loadState() const {
    std::lock_guard<std::mutex> lock(m_);
    return lastLoad_;
}

PlaybackState Session::playbackState() const {
    std::lock_guard<std::mutex> lock(m_);
    return lastState_;
}

ErrorCode Session::lastError() const {
    std::lock_guard<std::mutex> lock(m_);
    return error_;
}

std::string Session::lastErrorDescription() const {
    std::lock_guard<std::mutex> lock(m_);
    return errorText_;
}

}  // namespace kxe::ff
