// Message queue of a tool-link handler over a cyclic pool: messages leave in the order they came,
// so the ring frees from its tail.
#include "engine/systems/debug/dnet/DnetQueue.h"

#include "base/core/memory/QeMemoryCyclic.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>

namespace qevo {

// Holds messages as nodes carved from the ring, linked from oldest to newest, each with its
// payload directly behind it in one allocation. push appends at the newest end, and messages leave
// through unlinkOldest, so the ring is freed in the order it was filled. The event follows the
// list: set when the first node arrives, reset when the last one goes. A sender that finds no room
// registers in waitForRoom and is woken by wakeRoomWaiter once enough has been freed.
struct DnetQueue::Node {
    Node* older;
    Node* newer;
    DnetMessageTag tag;
    uint32_t length;
    uint8_t* payload() { return reinterpret_cast<uint8_t*>(this + 1); }
};

DnetQueue::DnetQueue(QeIAllocPool* pool, uint32_t capacityBytes)
    : parent(pool), capacity(capacityBytes), ring(nullptr), event(false, false), roomEvent(true, false),
      roomWaiters(0), oldest(nullptr), newest(nullptr)
{
    if (parent == nullptr || capacity == 0)
        return;
    void* block = parent->allocate(capacity, 8);
    if (block == nullptr)
        return;
    // Until the ring exists nobody else owns the block, so a failed creation has to hand it back
    // here. ring then stays null, which push takes as no room.
    ring = qeNewFromPool<QeMemoryCyclic>(parent, block, capacity, QeAllocDesc("DNET_QUEUE"), parent);
    if (ring == nullptr)
        parent->deallocate(block);
}

DnetQueue::~DnetQueue()
{
    clear();
    qeDeleteFromPool(parent, ring); // the owning ring gives its block back
}

QEerrno DnetQueue::push(const DnetMessageTag& tag, const void* data, uint32_t length)
{
    if (length > kMaxMessageBytes)
        return qeSetErrno(QE_EOVERFLOW);
    lock.lock();
    // Asking first keeps a full queue quiet: the pool reports a failed allocation as a trace line,
    // and trace lines are what one of these queues carries.
    const uint32_t nodeBytes = uint32_t(sizeof(Node)) + length;
    Node* node = ring != nullptr && ring->getLargestFreeBlock(8) >= nodeBytes
                     ? static_cast<Node*>(ring->allocateAligned(nodeBytes, 8))
                     : nullptr;
    // Covers a missing ring, too little room in one piece and a refused allocation alike. Nothing
    // is linked yet, so the queue is unchanged.
    if (node == nullptr) {
        lock.unlock();
        return qeSetErrno(QE_EOVERFLOW);
    }
    node->older = newest;
    node->newer = nullptr;
    node->tag = tag;
    node->length = length;
    // An empty message may come with a null data pointer.
    if (length > 0)
        memcpy(node->payload(), data, length);
    if (newest != nullptr) {
        newest->newer = node;
    } else {
        oldest = node;
        event.set(); // set already while the queue holds a message
    }
    newest = node;
    lock.unlock();
    return QE_OK;
}

// The caller holds the lock and has checked that a message waits. The node is freed last because
// its link is read first, and the event is reset under the same lock as push sets it, so no new
// message can lose its signal.
void DnetQueue::unlinkOldest()
{
    Node* node = oldest;
    oldest = node->newer;
    if (oldest != nullptr) {
        oldest->older = nullptr;
    } else {
        newest = nullptr;
        event.reset();
    }
    ring->deallocate(node);
}

void DnetQueue::wakeRoomWaiter()
{
    // The waiter's length is not known here, so 0 asks for the quarter only. In a 32768-byte ring
    // a sender of 16000 bytes is woken at 8192 free bytes, may fail to push and then waits again.
    if (roomWaiters.load() != 0 && hasRoomForWaiter(0))
        roomEvent.set();
}

bool DnetQueue::hasRoomForWaiter(uint32_t length)
{
    const uint32_t quarter = capacity / 4;
    const uint64_t nodeBytes = uint64_t(sizeof(Node)) + length;
    // The largest free block counts, not the total, because a node must lie in one piece. In a
    // 65536-byte ring even a 100-byte message waits for 16384 bytes. The 64-bit sum cannot wrap.
    return ring != nullptr && ring->getLargestFreeBlock(8) >= (nodeBytes > quarter ? nodeBytes : quarter);
}

QEerrno DnetQueue::waitForRoom(uint32_t length, uint32_t milliseconds)
{
    // Counted before the look, so a pop after it sees the waiter and sets the event.
    ++roomWaiters;
    lock.lock();
    const bool room = hasRoomForWaiter(length);
    lock.unlock();
    // The lock is released before the wait, or no pop could make room. 0 does not promise room,
    // since another sender may take it first, so the caller has to push again.
    const QEerrno result = room ? QE_OK : roomEvent.wait(milliseconds);
    --roomWaiters;
    return result;
}

QEerrno DnetQueue::pop(DnetMessageTag* tag, void* buffer, uint32_t bufferCapacity, uint32_t* length)
{
    lock.lock();
    if (oldest == nullptr) {
        lock.unlock();
        return QE_ENOENT;
    }
    // Checked before anything is written, so the caller can retry with a larger buffer.
    if (bufferCapacity < oldest->length) {
        lock.unlock();
        return qeSetErrno(QE_EOVERFLOW);
    }
    *tag = oldest->tag;
    *length = oldest->length;
    if (oldest->length > 0)
        memcpy(buffer, oldest->payload(), oldest->length);
    unlinkOldest();
    wakeRoomWaiter();
    lock.unlock();
    return QE_OK;
}

QEerrno DnetQueue::popRecords(uint8_t* out, uint32_t capacity, uint32_t* written)
{
    *written = 0;
    lock.lock();
    if (oldest == nullptr) {
        lock.unlock();
        return QE_ENOENT;
    }
    uint32_t fill = 0;
    for (uint32_t count = 0; oldest != nullptr && count < kRecordsPerPop; ++count) {
        uint32_t size = 0;
        // The record is written before its message is unlinked, so one that does not fit stays
        // oldest. With 40 bytes of room and two 25-byte records, the first is taken and the second
        // waits for the next call.
        if (dnetWriteRecord(oldest->tag, oldest->payload(), oldest->length, out + fill, capacity - fill, &size) != QE_OK)
            break;
        fill += size;
        unlinkOldest();
    }
    if (fill != 0)
        wakeRoomWaiter();
    lock.unlock();
    *written = fill;
    // push takes up to 32768 bytes but a record holds at most 16384. A longer message answers 84
    // here whatever the capacity, and only pop, dropOldest or clear removes it.
    return fill != 0 ? QE_OK : qeSetErrno(QE_EOVERFLOW);
}

QEerrno DnetQueue::dropOldest()
{
    lock.lock();
    QEerrno result = QE_ENOENT;
    if (oldest != nullptr) {
        unlinkOldest();
        wakeRoomWaiter();
        result = QE_OK;
    }
    lock.unlock();
    return result;
}

void DnetQueue::clear()
{
    lock.lock();
    while (oldest != nullptr)
        unlinkOldest();
    wakeRoomWaiter();
    event.reset();
    lock.unlock();
}

bool DnetQueue::isEmpty()
{
    lock.lock();
    bool empty = oldest == nullptr;
    lock.unlock();
    return empty;
}

} // namespace qevo
