#pragma once
// Demuxed packets waiting for their decoders: one queue per stream, one byte
// budget over all of them ("max-buffer-size"), so that memory stays bounded
// whatever the stream's interleaving. Any thread; one lock for every queue.
//
// Each item carries the serial of the seek it belongs to: a flush moves the
// queues to a new serial and drops what they held, and a decoder that sees a
// new serial flushes its codec.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/ffmpeg/av.h"

namespace kxe::ff {

struct QueuedPacket {
    PacketPtr packet;  // null: end of stream, the decoder drains
    int serial = 0;
};

class PacketQueues {
public:
    // A waiting call checks `cancel` when it starts and whenever it is woken:
    // whoever makes a cancel predicate true calls wake() afterwards.
    using Cancel = std::function<bool()>;
    enum class PopResult { Got, TimedOut, Cancelled };

    PacketQueues(int count, int64_t maxBytes);

    // Waits until the packet fits in the budget (an empty budget always takes
    // one packet, so a single oversized packet cannot wedge the reader).
    // False when cancelled; the packet is then dropped.
    bool push(int queue, PacketPtr packet, int serial, const Cancel& cancel);
    // End of stream for one queue; never waits.
    void pushEnd(int queue, int serial);
    // Waits for an item until `deadline` (monotonicSeconds(); infinity: no
    // deadline).
    PopResult pop(int queue, QueuedPacket& out, const Cancel& cancel, double deadline);

    // Drops every packet (a seek: the reader then pushes the new serial).
    void flush();
    // Drops one queue's packets, the serial kept (its stream was replaced).
    void flushQueue(int queue);
    void wake();

    int64_t bytes() const;
    int64_t maxBytes() const { return maxBytes_; }
    bool full() const;  // the next packet of a typical size would have to wait
    // Seconds of media held by one queue (packet durations summed).
    double seconds(int queue) const;
    size_t packets(int queue) const;

private:
    struct Queue {
        std::deque<QueuedPacket> items;
        int64_t bytes = 0;
        double seconds = 0.0;
        AVRational timeBase{1, AV_TIME_BASE};
    };

public:
    // The time base of a queue's packets, for their durations.
    void setTimeBase(int queue, AVRational tb);

private:
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable cv_;
    std::vector<Queue> queues_;
    int64_t bytes_ = 0;
    int64_t lastPacketBytes_ = 0;
    const int64_t maxBytes_;
};

}  // namespace kxe::ff
