/*
 * Carries demuxed packets from whoever pushes to whoever pops, over per-stream queues that share
 * one mutex, one condition variable and one byte total. A push adds a packet's size and duration
 * to the counts and the pop takes the same amounts off, so bytes_ stays the sum of the queues' own
 * bytes. Pushers short of room and poppers short of items sleep on the same cv_, so whatever
 * changes the contents wakes all of them.
 */
#include "engine/ffmpeg/packet_queue.h"

#include <chrono>
#include <cmath>

#include "engine/ffmpeg/media_clock.h"

namespace kxe::ff {

namespace {
double packetSeconds(const AVPacket* p, AVRational tb) {
    return p->duration > 0 ? p->duration * av_q2d(tb) : 0.0;
}
}  // namespace

PacketQueues::PacketQueues(int count, int64_t maxBytes) : queues_(count), maxBytes_(maxBytes > 0 ? maxBytes : 1) {}

// Belongs before the queue's first push: a packet's duration is worked out again at pop, and a
// time base changed in between would take off a different amount than was added.
void PacketQueues::setTimeBase(int queue, AVRational tb) {
    std::lock_guard<std::mutex> lock(mutex_);
    queues_[queue].timeBase = tb;
}

bool PacketQueues::push(int queue, PacketPtr packet, int serial, const Cancel& cancel) {
    const int64_t size = packet->size;
    std::unique_lock<std::mutex> lock(mutex_);
    // With maxBytes_ 100 and bytes_ 80, a 30-byte packet waits until pops or flushes bring bytes_
    // down to 70.
    while (bytes_ > 0 && bytes_ + size > maxBytes_) {
        if (cancel && cancel()) return false;
        cv_.wait(lock);
    }
    if (cancel && cancel()) return false;
    Queue& q = queues_[queue];
    q.bytes += size;
    q.seconds += packetSeconds(packet.get(), q.timeBase);
    bytes_ += size;
    lastPacketBytes_ = size;
    q.items.push_back(QueuedPacket{std::move(packet), serial});
    cv_.notify_all();
    return true;
}

void PacketQueues::pushEnd(int queue, int serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The marker adds no bytes or seconds, which is why pop() skips the accounting for a null
    // packet.
    queues_[queue].items.push_back(QueuedPacket{nullptr, serial});
    cv_.notify_all();
}

PacketQueues::PopResult PacketQueues::pop(int queue, QueuedPacket& out, const Cancel& cancel, double deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    Queue& q = queues_[queue];
    while (q.items.empty()) {
        if (cancel && cancel()) return PopResult::Cancelled;
        // An infinite wait cannot be converted to the clock's ticks, so it takes the untimed wait.
        if (std::isinf(deadline)) {
            cv_.wait(lock);
            continue;
        }
        double left = deadline - monotonicSeconds();
        if (left <= 0) return PopResult::TimedOut;
        cv_.wait_for(lock, std::chrono::duration<double>(left));
    }
    if (cancel && cancel()) return PopResult::Cancelled;
    out = std::move(q.items.front());
    q.items.pop_front();
    if (out.packet) {
        q.bytes -= out.packet->size;
        q.seconds -= packetSeconds(out.packet.get(), q.timeBase);
        if (q.items.empty()) q.seconds = 0.0;  // no drift from rounding
        bytes_ -= out.packet->size;
    }
    cv_.notify_all();
    return PopResult::Got;
}

void PacketQueues::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& q : queues_) {
        q.items.clear();
        q.bytes = 0;
        q.seconds = 0.0;
    }
    bytes_ = 0;
    cv_.notify_all();
}

void PacketQueues::flushQueue(int queue) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue < 0 || queue >= static_cast<int>(queues_.size())) return;
    Queue& q = queues_[queue];
    // Must come before q.bytes is zeroed, or the shared total would keep counting the dropped
    // packets.
    bytes_ -= q.bytes;
    q.items.clear();
    q.bytes = 0;
    q.seconds = 0.0;
    cv_.notify_all();
}

void PacketQueues::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
}

int64_t PacketQueues::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

bool PacketQueues::full() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The same test as push() waits on, with the last pushed packet's size as the guess for the
    // next.
    return bytes_ > 0 && bytes_ + lastPacketBytes_ > maxBytes_;
}

double PacketQueues::seconds(int queue) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queues_[queue].seconds;
}

size_t PacketQueues::packets(int queue) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queues_[queue].items.size();
}

}  // namespace kxe::ff
