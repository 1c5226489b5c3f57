// Message slots carved from runs of the queue's message pool; see the header for where a slot
// may be. Runs go back to the pool only when every one of their slots is free: all of them when
// the queue is found empty, the idle ones when the pool refuses a post.
#include "tasks/messaging/QeMessageStore.h"

#include "base/core/QeAssert.h"
#include "base/core/memory/QeAllocPool.h"
#include "tasks/messaging/QeMessage.h"

namespace qevo {

// In front of every message the store hands out; a free slot keeps its link where the message
// was.
struct QeMessageStore::Slot {
    QeMessageCopyFunction copy; // of the message posted into it; pop copies with it
    uint32_t size;              // bytes of that message
    uint16_t kind;              // size class, or SINGLE
    uint16_t offset;            // SINGLE: bytes from the pool block's start to the message
};

// A run's head; its slots follow it, handed out in address order the first time round.
struct QeMessageStore::Run {
    Run* next;
    uint16_t kind;
    uint16_t slotCount;
    uint16_t carved; // slots handed out at least once; the rest were never touched
    uint16_t idle;   // scratch of reclaimLocked
};

namespace {

const uint32_t SLOT_HEAD = 16;
const uint32_t RUN_BYTES = 4096;
const uint32_t CLASS_BYTES[QeMessageStore::CLASS_COUNT] = {32, 64, 128, 256};

static_assert(sizeof(QeMessageStore::Slot) == SLOT_HEAD, "a message follows its slot record directly");
static_assert(sizeof(QeMessageStore::Run) == 16, "slots after the run head stay 16-aligned");
static_assert(sizeof(QeMessage) >= sizeof(void*), "a free slot keeps its link where the message was");

inline QeMessageStore::Slot* slotOf(const QeMessage* message)
{
    return reinterpret_cast<QeMessageStore::Slot*>(reinterpret_cast<uintptr_t>(message) - SLOT_HEAD);
}

inline void* messageOf(QeMessageStore::Slot* slot)
{
    return reinterpret_cast<uint8_t*>(slot) + SLOT_HEAD;
}

// The link of a free slot.
inline QeMessageStore::Slot*& nextOf(QeMessageStore::Slot* slot)
{
    return *static_cast<QeMessageStore::Slot**>(messageOf(slot));
}

inline uint32_t slotBytes(uint32_t kind)
{
    return SLOT_HEAD + CLASS_BYTES[kind];
}

inline uint32_t kindFor(uint32_t size, uint32_t alignment)
{
    if (alignment > 16)
        return QeMessageStore::SINGLE;
    for (uint32_t kind = 0; kind < QeMessageStore::CLASS_COUNT; ++kind) {
        if (size <= CLASS_BYTES[kind])
            return kind;
    }
    return QeMessageStore::SINGLE;
}

inline uint8_t* singleBlock(QeMessageStore::Slot* slot)
{
    return static_cast<uint8_t*>(messageOf(slot)) - slot->offset;
}

inline bool inRun(const QeMessageStore::Run* run, const QeMessageStore::Slot* slot)
{
    const uint8_t* first = reinterpret_cast<const uint8_t*>(run + 1);
    const uint8_t* at = reinterpret_cast<const uint8_t*>(slot);
    return at >= first && at < first + run->carved * slotBytes(run->kind);
}

} // namespace

QeMessageStore::QeMessageStore(QeIAllocPool* poolIn) : pool(poolIn), runs(nullptr)
{
    for (uint32_t kind = 0; kind <= CLASS_COUNT; ++kind) {
        if (kind < CLASS_COUNT) {
            freeSlots[kind] = nullptr;
            carving[kind] = nullptr;
        }
        returned[kind] = nullptr;
        retiredFirst[kind] = nullptr;
        retiredLast[kind] = nullptr;
    }
}

QeMessageStore::~QeMessageStore()
{
    publish();
    releaseLocked();
}

QeMessageStore::Slot* QeMessageStore::takeReturned(uint32_t kind)
{
    // A plain read first: posters that find nothing returned leave the owner's line alone.
    if (__atomic_load_n(&returned[kind], __ATOMIC_RELAXED) == nullptr)
        return nullptr;
    return __atomic_exchange_n(&returned[kind], nullptr, __ATOMIC_ACQUIRE);
}

QeMessageStore::Slot* QeMessageStore::carveLocked(uint32_t kind)
{
    const uint32_t bytes = slotBytes(kind);
    Run* run = carving[kind];
    if (run == nullptr || run->carved == run->slotCount) {
        const uint32_t count = (RUN_BYTES - sizeof(Run)) / bytes;
        const uint32_t runBytes = sizeof(Run) + count * bytes;
        // Asked first so that a pool without room for a whole run reports no failure: the
        // post may still fit in a block of its own.
        if (pool->getLargestFreeBlock(16) < runBytes)
            return nullptr;
        run = static_cast<Run*>(pool->allocate(runBytes, 16));
        if (run == nullptr)
            return nullptr;
        run->next = runs;
        run->kind = static_cast<uint16_t>(kind);
        run->slotCount = static_cast<uint16_t>(count);
        run->carved = 0;
        run->idle = 0;
        runs = run;
        carving[kind] = run;
    }
    Slot* slot = reinterpret_cast<Slot*>(reinterpret_cast<uint8_t*>(run + 1) + run->carved++ * bytes);
    slot->kind = static_cast<uint16_t>(kind);
    slot->offset = SLOT_HEAD;
    return slot;
}

QeMessageStore::Slot* QeMessageStore::takeSlotLocked(uint32_t kind)
{
    Slot* slot = freeSlots[kind];
    if (slot == nullptr)
        slot = takeReturned(kind);
    if (slot != nullptr) {
        freeSlots[kind] = nextOf(slot);
        return slot;
    }
    return carveLocked(kind);
}

void* QeMessageStore::allocateLocked(uint32_t size, uint32_t alignment, QeMessageCopyFunction copy)
{
    const uint32_t kind = kindFor(size, alignment);
    const uint32_t offset = alignment > SLOT_HEAD ? alignment : SLOT_HEAD;
    for (int pass = 0; pass < 2; ++pass) {
        Slot* slot = kind < CLASS_COUNT ? takeSlotLocked(kind) : nullptr;
        if (slot == nullptr && (pass == 1 || pool->getLargestFreeBlock(offset) >= offset + size)) {
            uint8_t* block = static_cast<uint8_t*>(pool->allocate(offset + size, offset));
            if (block != nullptr) {
                slot = reinterpret_cast<Slot*>(block + offset - SLOT_HEAD);
                slot->kind = SINGLE;
                slot->offset = static_cast<uint16_t>(offset);
            }
        }
        if (slot != nullptr) {
            slot->copy = copy;
            slot->size = size;
            return messageOf(slot);
        }
        // The pool must not refuse while this queue sits on room it could give back.
        if (pass == 0)
            reclaimLocked();
    }
    return nullptr;
}

void QeMessageStore::freeLocked(QeMessage* destroyed)
{
    Slot* slot = slotOf(destroyed);
    if (slot->kind == SINGLE) {
        pool->deallocate(singleBlock(slot));
        return;
    }
    nextOf(slot) = freeSlots[slot->kind];
    freeSlots[slot->kind] = slot;
}

QeMessage* QeMessageStore::copyOutLocked(const QeMessage& message)
{
    Slot* slot = slotOf(&message);
    void* block = pool->allocate(slot->size, slot->offset);
    return block != nullptr ? slot->copy(block, message) : nullptr;
}

void QeMessageStore::freeReturnedSinglesLocked()
{
    Slot* slot = takeReturned(SINGLE);
    while (slot != nullptr) {
        Slot* next = nextOf(slot);
        pool->deallocate(singleBlock(slot));
        slot = next;
    }
}

void QeMessageStore::releaseLocked()
{
    for (uint32_t kind = 0; kind <= CLASS_COUNT; ++kind)
        QE_ASSERT(retiredFirst[kind] == nullptr); // the owner publishes before it takes the lock
    freeReturnedSinglesLocked();
    for (uint32_t kind = 0; kind < CLASS_COUNT; ++kind) {
        freeSlots[kind] = nullptr;
        carving[kind] = nullptr;
        takeReturned(kind);
    }
    while (runs != nullptr) {
        Run* next = runs->next;
        pool->deallocate(runs);
        runs = next;
    }
}

void QeMessageStore::reclaimLocked()
{
    freeReturnedSinglesLocked();
    if (runs == nullptr)
        return;
    for (uint32_t kind = 0; kind < CLASS_COUNT; ++kind) {
        Slot* taken = takeReturned(kind);
        while (taken != nullptr) {
            Slot* next = nextOf(taken);
            nextOf(taken) = freeSlots[kind];
            freeSlots[kind] = taken;
            taken = next;
        }
    }
    for (Run* run = runs; run != nullptr; run = run->next)
        run->idle = static_cast<uint16_t>(run->slotCount - run->carved);
    for (uint32_t kind = 0; kind < CLASS_COUNT; ++kind) {
        for (Slot* slot = freeSlots[kind]; slot != nullptr; slot = nextOf(slot)) {
            for (Run* run = runs; run != nullptr; run = run->next) {
                if (run->kind == kind && inRun(run, slot)) {
                    ++run->idle;
                    break;
                }
            }
        }
    }
    // Free lists lose the slots of runs about to go, then the runs go.
    for (uint32_t kind = 0; kind < CLASS_COUNT; ++kind) {
        Slot** link = &freeSlots[kind];
        while (*link != nullptr) {
            Slot* slot = *link;
            bool leaving = false;
            for (Run* run = runs; run != nullptr && !leaving; run = run->next)
                leaving = run->idle == run->slotCount && inRun(run, slot);
            if (leaving)
                *link = nextOf(slot);
            else
                link = &nextOf(slot);
        }
    }
    Run** link = &runs;
    while (*link != nullptr) {
        Run* run = *link;
        if (run->idle == run->slotCount) {
            *link = run->next;
            if (carving[run->kind] == run)
                carving[run->kind] = nullptr;
            pool->deallocate(run);
        } else {
            link = &run->next;
        }
    }
}

void QeMessageStore::retire(QeMessage* destroyed)
{
    Slot* slot = slotOf(destroyed);
    const uint32_t kind = slot->kind;
    nextOf(slot) = retiredFirst[kind];
    if (retiredFirst[kind] == nullptr)
        retiredLast[kind] = slot;
    retiredFirst[kind] = slot;
}

void QeMessageStore::publish()
{
    for (uint32_t kind = 0; kind <= CLASS_COUNT; ++kind) {
        Slot* first = retiredFirst[kind];
        if (first == nullptr)
            continue;
        Slot* last = retiredLast[kind];
        Slot* top = __atomic_load_n(&returned[kind], __ATOMIC_RELAXED);
        do {
            nextOf(last) = top;
        } while (!__atomic_compare_exchange_n(&returned[kind], &top, first, true, __ATOMIC_RELEASE, __ATOMIC_RELAXED));
        retiredFirst[kind] = nullptr;
    }
}

} // namespace qevo
