// The memory of one queue's messages. Small messages live in slots carved from runs of about
// 4 KiB taken from the queue's message pool, one run per size class at a time, so a post costs
// a pool allocation only once a run and the owner gives slots back without the queue's lock.
// Larger or over-aligned messages get a pool block each. Every message has a 16-byte slot record
// in front of it (size class, size, copy function). Invariant: a slot is in exactly one place:
// holding a queued or handled message, on the free list of its class (queue lock), on the
// owner's retired chain (owner only), or on the returned stack of its class (owner pushes
// without a lock; lock holders take the whole stack, so no pop ever races a push of the same
// slot and the stack needs no ABA guard).
#pragma once
#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeMessage;

typedef QeMessage* (*QeMessageCopyFunction)(void* memory, const QeMessage& source);

class QeMessageStore {
public:
    explicit QeMessageStore(QeIAllocPool* pool); // not owned; outlives the store
    ~QeMessageStore();                           // gives every run back; no message may be live
    QeMessageStore(const QeMessageStore&) = delete;
    QeMessageStore& operator=(const QeMessageStore&) = delete;

    // ---- the queue's lock held ----
    // Room for one message of `size` bytes at `alignment` (a power of two); null when the pool
    // refuses even after the idle runs went back to it. `copy` is kept for copyOutLocked.
    void* allocateLocked(uint32_t size, uint32_t alignment, QeMessageCopyFunction copy);
    // The memory of a destroyed message back to its class's free list (or the pool).
    void freeLocked(QeMessage* destroyed);
    // A copy of `message` in a pool block of its own, which the caller may give straight back
    // to the pool (what pop hands out); null when the pool refuses.
    QeMessage* copyOutLocked(const QeMessage& message);
    // No message is live: every run and every waiting block goes back to the pool.
    void releaseLocked();
    // Retired blocks of their own go back to the pool.
    void freeReturnedSinglesLocked();

    // ---- the owner's thread, no lock ----
    void retire(QeMessage* destroyed); // the memory of a destroyed message, kept on the owner's chain
    void publish();                    // the owner's chains onto the returned stacks, for posters

    struct Slot;
    struct Run;
    static const uint32_t CLASS_COUNT = 4; // payloads of 32, 64, 128 and 256 bytes
    static const uint32_t SINGLE = CLASS_COUNT; // kind of a message in a block of its own

private:
    Slot* takeSlotLocked(uint32_t kind);
    Slot* carveLocked(uint32_t kind); // the next untouched slot, from a new run when needed
    void reclaimLocked(); // runs whose every slot is free go back to the pool
    Slot* takeReturned(uint32_t kind);

    QeIAllocPool* pool;
    // Posters under the queue's lock.
    Run* runs;
    Run* carving[CLASS_COUNT]; // the newest run of each class, while it has untouched slots
    Slot* freeSlots[CLASS_COUNT];
    char padding0[64];
    // The owner pushes, lock holders take all; the last one holds blocks of their own.
    Slot* returned[CLASS_COUNT + 1];
    char padding1[64];
    // The owner's alone: retired since its last publish, per kind, newest first.
    Slot* retiredFirst[CLASS_COUNT + 1];
    Slot* retiredLast[CLASS_COUNT + 1];
};

} // namespace qevo
