// The read thread: opens the input and the decoders, demuxes into the
// packet queues, seeks, and at the end takes every other thread down.
#include "engine/ffmpeg/playback_impl.h"

#include "engine/ffmpeg/decoder_limits.h"
#include "engine/ffmpeg/hw_decode.h"
#include "platform/foundation/log.h"

namespace kxe::ff {

// Runs one item's input from opening to teardown. readMain picks the streams, starts a thread for
// each stream it could open, then loops: it serves a seek if one is asked for, else reads a packet
// and queues it under the current serial. performSeek raises that serial, and nextPacket, called
// on the decoder threads, skips packets of an older one and flushes the decoder when a new one
// arrives. Fields shared with the main thread change under `m`, while atomics and bells reach
// threads that sleep or poll. teardown relies on its order: abort, wake, close the output, join,
// then free the decoders and the input.
int Playback::Impl::decoderThreads(const AVStream* st) const {
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return 1;
    // The average rate may be unknown, with a zero numerator; the stream's base rate then serves
    // for the choice.
    AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    return frameThreadsFor(st->codecpar, fr, settings.untimed, usableCores());
}

// The context stays local until the decoder is open, so each failure frees it and leaves s.ctx as
// it was.
bool Playback::Impl::openDecoder(Stream& s, const std::vector<Option>& snapshot) {
    const AVCodec* codec = avcodec_find_decoder(s.st->codecpar->codec_id);
    if (!codec) {
        kxp::NSLog("engine: no decoder for stream %d (%s)", s.index.load(), avcodec_get_name(s.st->codecpar->codec_id));
        return false;
    }
    const AVCodecParameters* par = s.st->codecpar;
    if (!pictureSizeAllowed(par->width, par->height)) {
        kxp::NSLog("engine: the pictures of stream %d (%d x %d) are larger than the engine decodes", s.index.load(),
                   par->width, par->height);
        return false;
    }
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) return false;
    ctx->pkt_timebase = s.st->time_base;
    ctx->max_pixels = kMaxPicturePixels;  // a later header may claim more
    ctx->thread_count = decoderThreads(s.st);
    // FFmpeg uses the kind the codec supports. Frame threads hold pictures back, one for each
    // thread beyond the first.
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    Dict opts;
    // These are applied by avcodec_open2, after the fields set above, which is how a "threads"
    // option wins over thread_count.
    for (const auto& o : snapshot) {
        if (o.category != OptionCategory::Codec) continue;
        if (auto* v = std::get_if<int64_t>(&o.value)) opts.set(o.key, *v);
        else opts.set(o.key, std::get<std::string>(o.value));
    }
    if (codec->type == AVMEDIA_TYPE_VIDEO && settings.hardwareDecoding) {
        HwDecoder hw = findHwDecoder(codec);
        if (hw.device) {
            kxp::NSLog("engine: hardware decoding with %s", hw.typeName.c_str());
            attachHwDecoder(ctx.get(), hw);
        } else {
            kxp::NSLog("engine: no hardware decoder available, decoding in software");
        }
    }
    // Only beside a catch-up decoder: alone, a decoder runs better on
    // FFmpeg's own pools (untimed HEVC 0.66 s against 0.72 on ours).
    if (codec->type == AVMEDIA_TYPE_VIDEO && mayCatchUp(par) && !ctx->hw_device_ctx) s.pictures.attach(ctx.get());
    int r = avcodec_open2(ctx.get(), codec, opts.addr());
    if (r < 0) {
        kxp::NSLog("engine: cannot open the %s decoder: %s", codec->name, errorString(r).c_str());
        return false;
    }
    s.ctx = std::move(ctx);
    s.tb = s.st->time_base;
    return true;
}

bool Playback::Impl::openAudioOutput() {
    // An unknown rate becomes 48000 Hz. Channels are held to one or two, so 5.1 sound asks for
    // stereo and the filter graph mixes it down.
    AudioFormat wanted{audio.ctx->sample_rate > 0 ? audio.ctx->sample_rate : 48000,
                       std::clamp(audio.ctx->ch_layout.nb_channels, 1, 2)};
    Impl* self = this;  // the output is destroyed before the Impl: see teardown()
    auto opened = AudioOutput::open(
        wanted, [self](float* out, int frames, double latency) { return self->pullAudio(out, frames, latency); },
        false, settings.untimed);
    if (!opened) return false;
    // The format the output really has, not the one wanted: the ring, the filter graph and the
    // pull all count in it.
    outFormat = opened->format();
    opened->setPaused(clockPaused);
    std::lock_guard<std::mutex> lock(outputMutex);
    output = std::move(opened);
    // The capacity is in frames: 48000 Hz for 0.25 s gives 12000.
    ring = std::make_unique<AudioRing>(outFormat.channels,
                                       static_cast<size_t>(outFormat.sampleRate * kAudioRingSeconds));
    kxp::NSLog("engine: audio output %s, %d Hz, %d channels", output->name(), outFormat.sampleRate, outFormat.channels);
    return true;
}

void Playback::Impl::readMain() {
    auto opened = openInput(url, snapshot, [this] { return abort.load(); });
    if (abort) return;
    if (!opened.input) {
        fail(opened.error == ErrorCode::None ? ErrorCode::IoUnspecified : opened.error, opened.message);
        return;
    }
    input = std::move(opened.input);
    AVFormatContext* ic = input->get();
    startTime = Timestamp{ic->start_time, AV_TIME_BASE_Q}.seconds();  // 0 when unknown

    int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // An attached picture is cover art, not a video to play; such a file goes on as audio only.
    if (vi >= 0 && (ic->streams[vi]->disposition & AV_DISPOSITION_ATTACHED_PIC)) vi = -1;
    int ai = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, vi, nullptr, 0);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        if (static_cast<int>(i) != vi && static_cast<int>(i) != ai) ic->streams[i]->discard = AVDISCARD_ALL;
    }
    if (vi >= 0) {
        video.index = vi;
        video.st = ic->streams[vi];
        if (!openDecoder(video, snapshot)) {
            // A video that cannot be decoded does not fail the item: with index -1 the stream is
            // inactive and the audio may still play.
            video.index = -1;
            ic->streams[vi]->discard = AVDISCARD_ALL;
        } else {
            catchUpDecoder();  // ready before the first seek: opening it costs a seek's worth
        }
    }
    if (ai >= 0) {
        audio.index = ai;
        audio.st = ic->streams[ai];
        if (!openDecoder(audio, snapshot) || !openAudioOutput()) {
            audio.index = -1;
            audio.ctx.reset();
            ic->streams[ai]->discard = AVDISCARD_ALL;
        }
    }
    if (abort) return;
    if (!video.active() && !audio.active()) {
        // Finding no stream at all and finding some that could not be opened are reported as
        // different errors.
        fail(vi < 0 && ai < 0 ? ErrorCode::DemuxNoStreams : ErrorCode::DecodeUnsupportedCodec, "no playable stream");
        return;
    }
    if (video.active()) {
        queues->setTimeBase(kVideoQueue, video.tb);
        AVRational guessed = av_guess_frame_rate(ic, video.st, nullptr);
        // With no usable rate, 30 pictures a second is assumed: in a 1/90000 time base one picture
        // then lasts 3000 units.
        if (guessed.num <= 0 || guessed.den <= 0) guessed = AVRational{30, 1};
        video.frameDuration = Timestamp{1, av_inv_q(guessed)}.rescaled(video.tb);
        video.start = Timestamp{ic->start_time, AV_TIME_BASE_Q}.rescaled(video.tb);
    }
    if (audio.active()) queues->setTimeBase(kAudioQueue, audio.tb);
    noteStreamFacts();
    {
        std::lock_guard<std::mutex> lock(m);
        durationSec = ic->duration > 0 ? ic->duration / static_cast<double>(AV_TIME_BASE) : 0.0;
    }

    // Each thread holds a reference, so the Impl outlives their bodies.
    auto self = shared_from_this();
    if (video.active()) {
        video.thread = std::thread([self] { self->videoMain(); });
        presenter = std::thread([self] { self->presenterMain(); });
    }
    if (audio.active()) {
        audio.thread = std::thread([self] { self->audioMain(); });
        std::lock_guard<std::mutex> lock(outputMutex);  // setPaused may come from the main thread
        output->start();
    }
    {
        EventLock lock(*this);
        prepared = true;
        queueLocked(EventKind::Prepared);
        refreshStateLocked();
    }
    applyClockPause();

    PacketPtr pkt = makePacket();
    bool ended = false;
    // A push into a full queue must also give way to a seek, because this same thread performs it.
    auto cancelPush = [this] { return abort.load() || seekFlag.load(); };
    while (!abort) {
        // Taken before seekFlag is looked at: a seek that rings between that look and a wait below
        // still ends the wait.
        const uint32_t seen = readerBell.sequence();
        if (seekFlag) {
            performSeek();
            ended = false;
            continue;
        }
        if (ended) {
            readerBell.waitAfter(seen);
            continue;
        }
        int r = input->readFrame(pkt.get());
        if (r < 0) {
            if (abort) break;
            if (r == AVERROR(EAGAIN)) {
                readerBell.waitAfter(seen, monotonicSeconds() + kTryAgainSeconds);
                continue;
            }
            const bool failed = !input->endedNormally(r);
            if (failed) kxp::NSLog("engine: read failed (%s); playing out what is buffered", errorString(r).c_str());
            // What is buffered still plays; the end then reports the error.
            int s = serial.load();
            // The end travels through the queue behind the last packet, so a decoder drains only
            // after decoding everything before it.
            if (video.active()) queues->pushEnd(kVideoQueue, s);
            if (audio.active()) queues->pushEnd(kAudioQueue, s);
            ended = true;
            EventLock lock(*this);
            eof = true;
            if (failed) {
                readError = input->errorFor(r);
                readDetail = input->failureDetail();
            }
            else if (durationSec > 0) bufferedEnd = durationSec;
            updateLoadStateLocked();
            continue;
        }
        // An inactive stream has index -1, which no packet carries, so its packets match neither
        // queue.
        int q = pkt->stream_index == video.index ? kVideoQueue : pkt->stream_index == audio.index ? kAudioQueue : -1;
        if (q < 0) {
            av_packet_unref(pkt.get());
            continue;
        }
        const Stream& st = q == kVideoQueue ? video : audio;
        Timestamp ts{pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, st.tb};
        if (ts.valid()) {
            // The buffer reaches to the packet's end: pts 180000 with duration 3000 in 1/90000
            // gives 2.033 s, less the start time.
            ts.value += std::max<int64_t>(pkt->duration, 0);
            double end = ts.seconds() - startTime;
            std::lock_guard<std::mutex> lock(m);  // raises nothing
            // Packets come in decoding order, so a later one may end earlier; the mark therefore
            // only grows here, up to a known duration.
            if (end > bufferedEnd) bufferedEnd = durationSec > 0 ? std::min(end, durationSec) : end;
        }
        PacketPtr owned = makePacket();
        av_packet_move_ref(owned.get(), pkt.get());
        // A false return means a seek or abort interrupted the push; the loop's top deals with
        // either.
        if (!queues->push(q, std::move(owned), serial.load(), cancelPush)) continue;
        updateLoadState();
    }
}

void Playback::Impl::performSeek() {
    double target;
    int s;
    {
        std::lock_guard<std::mutex> lock(m);
        target = seekTarget;
        seekRequested = false;
        // Cleared in the same locked step that takes the target, so requests made before it merge
        // into one seek to the latest target.
        seekFlag = false;
        s = serial.load() + 1;
        serial = s;
        seekingSerial = s;
        eof = false;
        readError = ErrorCode::None;  // a seek reads again
        readDetail.clear();
        // Nothing past the target has been read yet, so the buffered range starts again from
        // there.
        bufferedEnd = target;
    }
    if (settings.accurateSeek) {
        // The target is stored before the serial, since filterAudio checks the serial first and
        // must then find the matching target.
        accurateTarget = target;
        accurateSerial = s;
    }
    const int64_t ts = Timestamp::fromSeconds(target + startTime, AV_TIME_BASE_Q).value;
    // The target is also the upper bound, so the input lands at or before it; an accurate seek
    // then drops what lies between.
    int r = input->seek(-1, INT64_MIN, ts, ts, 0);
    if (r < 0) kxp::NSLog("engine: seek to %.3f failed: %s", target, errorString(r).c_str());
    queues->flush();
    // The pictures of the old serial are left to the presenter, which may
    // be looking at the front one, and the old audio to the output; both
    // drop them by their serial. Whoever waits on the old serial gives up.
    wakeAll();
    updateLoadState();
}

void Playback::Impl::teardown() {
    // Set before the wake, so that every thread that looks again finds it.
    abort = true;
    wakeAll();
    std::unique_ptr<AudioOutput> closing;
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        // Only the pointer moves under the lock; the output is destroyed after its release, so
        // closing it holds up nobody who needs outputMutex.
        closing = std::move(output);
    }
    closing.reset();  // no pull runs after this
    if (video.thread.joinable()) video.thread.join();
    if (presenter.joinable()) presenter.join();
    if (audio.thread.joinable()) audio.thread.join();
    pictures.clear();
    // The rehearsal thread uses the catch-up decoder, so it is finished before that decoder is
    // freed.
    finishRehearsal();
    video.catchUp.reset();
    video.ctx.reset();
    audio.ctx.reset();
    // The input goes last, as the streams' `st` pointers lead into its format context.
    input.reset();
}

bool Playback::Impl::nextPacket(int queue, AVCodecContext* ctx, int& decSerial, QueuedPacket& qp, bool* restarted) {
    if (restarted) *restarted = false;
    while (!abort) {
        if (queue == kAudioQueue) takeAudioNews();
        qp = QueuedPacket{};
        const bool watch = !clockPaused;
        // `watch` is the opposite of clockPaused, so the two become equal just when the pause
        // state flips: running gives watch true, and a pause makes clockPaused true too. The pop
        // is then cancelled and the next turn picks a new deadline.
        auto cancel = [this, watch] { return abort.load() || watch == clockPaused.load(); };
        auto r = queues->pop(queue, qp, cancel, watch ? monotonicSeconds() + kStallSeconds : kNever);
        // Cancelling alone does not end the wait for a packet: the loop condition tells an abort
        // from a pause or play.
        if (r == PacketQueues::PopResult::Cancelled) continue;
        if (r == PacketQueues::PopResult::TimedOut) {
            noteStarved();
            continue;
        }
        // A seek may raise the serial after this packet was taken from the queue, where the flush
        // no longer reaches it.
        if (qp.serial != serial.load()) continue;
        if (qp.serial != decSerial) {
            // A serial of -1 marks a decoder that is new or was already flushed by its own thread.
            if (decSerial != -1) avcodec_flush_buffers(ctx);
            decSerial = qp.serial;
            if (restarted) *restarted = true;
        }
        return true;
    }
    return false;
}

}  // namespace kxe::ff
