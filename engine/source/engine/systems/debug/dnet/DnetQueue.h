// One direction of a message handler: a FIFO of tagged messages in a ring pool of fixed byte
// capacity. The event is set exactly while a message waits. Every call takes the queue's lock,
// so one thread may push while another pops.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/threads/QeEvent.h"
#include "engine/systems/debug/dnet/DnetRecord.h"

namespace qevo {

class QeIAllocPool;
class QeMemoryCyclic;

class DnetQueue {
public:
    static constexpr uint32_t kMaxMessageBytes = 32768;

    // The ring's block comes from `pool`; a queue whose block was refused refuses every push.
    DnetQueue(QeIAllocPool* pool, uint32_t capacityBytes);
    ~DnetQueue();
    DnetQueue(const DnetQueue&) = delete;
    DnetQueue& operator=(const DnetQueue&) = delete;

    QEerrno wait(uint32_t milliseconds) { return event.wait(milliseconds); } // 0 or 60
    QEerrno tryWait() { return event.tryWait(); }
    QeEvent& getEvent() { return event; }

    // 84 when longer than 32768 bytes or the ring has no room.
    QEerrno push(const DnetMessageTag& tag, const void* data, uint32_t length);
    // For a sender that found no room for a message of `length` bytes: waits until a quarter of
    // the ring, and room for it, are free again, so it is woken once for a stretch of messages and
    // not once a message; 0, or 60 after `milliseconds`.
    QEerrno waitForRoom(uint32_t length, uint32_t milliseconds);
    // The oldest message into `buffer`: 2 when none waits (not recorded), 84 when `capacity` is
    // below its length (it stays queued); else *length is its length.
    QEerrno pop(DnetMessageTag* tag, void* buffer, uint32_t capacity, uint32_t* length);
    // The oldest messages as wire records (`dnetWriteRecord`) into `out`, in order, while whole
    // records fit and at most kRecordsPerPop of them: 0 with *written their bytes (at least one
    // record), 2 when none waits, 84 when the oldest does not fit in `capacity` (it stays queued).
    // One lock for the lot, held no longer than a short stretch so a pushing sender barely waits.
    static constexpr uint32_t kRecordsPerPop = 64;
    QEerrno popRecords(uint8_t* out, uint32_t capacity, uint32_t* written);
    // Drops the oldest message whatever its size: 2 when none waits.
    QEerrno dropOldest();
    void clear();
    bool isEmpty();
    uint32_t getCapacity() const { return capacity; }

private:
    struct Node;
    void unlinkOldest();
    void wakeRoomWaiter(); // under the lock, after messages left
    bool hasRoomForWaiter(uint32_t length); // under the lock

    QeIAllocPool* parent;
    uint32_t capacity;
    QeMemoryCyclic* ring; // over a block of `parent`; null when refused
    QeCriticalSection lock;
    QeEvent event; // manual reset
    QeEvent roomEvent; // auto reset; set by a pop that leaves enough room while a sender waits
    std::atomic<uint32_t> roomWaiters;
    Node* oldest;
    Node* newest;
};

} // namespace qevo
