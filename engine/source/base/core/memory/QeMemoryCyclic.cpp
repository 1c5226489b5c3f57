// Cyclic pool. Header `next` words hold 32-bit offsets from the ring base plus 4 (0: none),
// so a header costs 8 bytes on 64-bit too.
#include "base/core/memory/QeMemoryCyclic.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

// Hands out variable-sized allocations from one caller-supplied range by moving head forward on
// allocation and tail forward on release, going back to the ring base when the end has no room.
// The two pointers and the header chain between them are the whole ring state, so used bytes and
// the largest free run are worked out from them on request. The first allocation, release or usage
// query runs reset, which must set ringBase before the chain is touched. Nothing here locks.
const QeObjectTypeInfo QeMemoryCyclic::typeInfo("CyclicPool", "QeMemoryCyclic", &QeIAllocPool::typeInfo);

static const char* const kSourceName = "qe_memory_cyclic";

// The literal 8 in the size checks and address sums below is this struct's size, so a new field
// means changing those too.
struct QeMemoryCyclic::Header {
    uint32_t next;      // offset of the following header + 4; 0 in the empty ring's header
    uint32_t alignment; // of the allocation; 1 in the empty ring's header
};

static inline uintptr_t roundUp(uintptr_t value, uintptr_t alignment)
{
    // The mask works only for a power of two: 18 rounded to 4 gives 21 & ~3 = 20.
    return (value + alignment - 1) & ~(alignment - 1);
}

QeMemoryCyclic::QeMemoryCyclic(void* base, uint32_t size, const QeAllocDesc& desc)
    : QeMemoryCyclic(base, size, desc, nullptr)
{
}

QeMemoryCyclic::QeMemoryCyclic(void* base, uint32_t size, const QeAllocDesc& desc, QeIAllocPool* parentPool)
    : QeIAllocPool(desc), rangeBase(static_cast<uint8_t*>(base)), rangeSize(size), ringBase(nullptr), ringSize(0),
      head(nullptr), tail(nullptr), initialised(false), parent(parentPool)
{
}

QeMemoryCyclic::~QeMemoryCyclic()
{
    // The parent gets rangeBase back, not ringBase, which may have been rounded past it. The
    // parent must outlive this pool.
    if (parent != nullptr)
        parent->deallocate(getBase());
}

const QeObjectTypeInfo* QeMemoryCyclic::getTypeInfo() const
{
    return &typeInfo;
}

QeMemoryCyclic::Header* QeMemoryCyclic::header(uint8_t* at) const
{
    return reinterpret_cast<Header*>(at);
}

uint8_t* QeMemoryCyclic::nextOf(uint8_t* at) const
{
    uint32_t ref = header(at)->next;
    return ref == 0 ? nullptr : ringBase + ref - 4;
}

void QeMemoryCyclic::setNext(uint8_t* at, uint8_t* next)
{
    // The added 4 tells a link to the ring base from no link: offset 0 is stored as 4, offset 20
    // as 24.
    header(at)->next = static_cast<uint32_t>(next - ringBase) + 4;
}

uint8_t* QeMemoryCyclic::userOf(uint8_t* at) const
{
    // Must match the address sum in allocateAligned, since deallocate finds a block by recomputing
    // it. A header at 0x1004 with alignment 16 gives 0x100C, rounded to 0x1010.
    return reinterpret_cast<uint8_t*>(roundUp(reinterpret_cast<uintptr_t>(at) + 8, header(at)->alignment));
}

bool QeMemoryCyclic::isEmpty() const
{
    // Equal pointers also occur when the ring is full, but then the header at tail still has a
    // next.
    return tail == head && (ringSize < 8 || header(tail)->next == 0);
}

void QeMemoryCyclic::resetRing()
{
    head = ringBase;
    tail = ringBase;
    if (ringSize >= 8)
        *header(ringBase) = Header{0, 1};
}

QEerrno QeMemoryCyclic::reset()
{
    uintptr_t start = roundUp(reinterpret_cast<uintptr_t>(rangeBase), 4);
    uintptr_t end = reinterpret_cast<uintptr_t>(rangeBase) + rangeSize;
    ringBase = reinterpret_cast<uint8_t*>(start);
    // Rounding can carry start past the end of a tiny range; the size is then 0 and allocations
    // fail.
    ringSize = end > start ? static_cast<uint32_t>(end - start) : 0u;
    resetRing();
    resetStats();
    initialised = true;
    return QE_OK;
}

void* QeMemoryCyclic::allocateTagged(const char*, int, uint32_t size, uint32_t alignment)
{
    return allocateAligned(size, alignment);
}

void* QeMemoryCyclic::allocate(uint32_t size, uint32_t alignment)
{
    return allocateAligned(size, alignment);
}

void* QeMemoryCyclic::allocateAligned(uint32_t size, uint32_t alignment)
{
    if (!initialised)
        reset();
    const uintptr_t align = alignment == 0 ? 1u : alignment;
    uint8_t* const end = ringBase + ringSize;
    bool place = false;
    uintptr_t user = 0;
    if (ringSize >= 8 && (align & (align - 1)) == 0) {
        const bool empty = isEmpty();
        if (head > tail) {
            user = roundUp(reinterpret_cast<uintptr_t>(head) + 8, align);
            if (user <= reinterpret_cast<uintptr_t>(end) && size <= reinterpret_cast<uintptr_t>(end) - user) {
                place = true;
            } else if (tail != ringBase) {
                // Wrap: the newest allocation's next becomes the ring base; the bytes up to the
                // end wait until tail passes them.
                uint8_t* newest = tail;
                // Links run only forward, so the newest allocation is reached from tail. Each
                // header takes 8 bytes, which bounds the walk at ringSize / 8 steps.
                for (uint32_t guard = ringSize / 8; nextOf(newest) != head && guard > 0; --guard)
                    newest = nextOf(newest);
                setNext(newest, ringBase);
                head = ringBase;
            }
        }
        if (!place) {
            user = roundUp(reinterpret_cast<uintptr_t>(head) + 8, align);
            const uintptr_t t = reinterpret_cast<uintptr_t>(tail);
            // Testing t >= user first keeps the unsigned subtraction from wrapping. An empty ring
            // has tail at head, so its room is measured to the ring's end instead.
            if ((t >= user && t - user >= size) ||
                (empty && user <= reinterpret_cast<uintptr_t>(end) && size <= reinterpret_cast<uintptr_t>(end) - user))
                place = true;
        }
    }
    if (!place) {
        reportFailure(QE_ENOMEM, kSourceName, __LINE__, "qevo::QeMemoryCyclic::allocateAligned",
                      "Not enough free memory to allocate %u bytes aligned to %u bytes", size, alignment);
        return nullptr;
    }
    // Keeps headers 4-aligned: 10 bytes at ring offset 8 end at 18, so the next header goes at 20.
    // This can put head up to 3 bytes past the ring's end.
    uint8_t* newHead = reinterpret_cast<uint8_t*>(roundUp(user + size, 4));
    header(head)->alignment = static_cast<uint32_t>(align);
    setNext(head, newHead);
    head = newHead;
    noteAlloc(usedNow());
    applyAllocFills(reinterpret_cast<void*>(user), size);
    return reinterpret_cast<void*>(user);
}

QEerrno QeMemoryCyclic::deallocate(void* address)
{
    if (!initialised)
        reset();
    if (address == nullptr)
        return QE_OK;
    uint8_t* p = static_cast<uint8_t*>(address);
    // The ring's end itself is accepted because a zero-byte allocation can lie there.
    if (p < ringBase || p > ringBase + ringSize)
        return reportFailure(QE_EFAULT, kSourceName, __LINE__, "qevo::QeMemoryCyclic::deallocate",
                             "Invalid address for this pool");
    bool found = false;
    if (!isEmpty()) {
        if (userOf(tail) == p) {
            found = true;
            // Moving tail up to head would leave it on a header that may never have been written,
            // so isEmpty could misread its next.
            if (nextOf(tail) == head)
                resetRing(); // the only live allocation: counters stay
            else
                tail = nextOf(tail);
        } else {
            uint8_t* prev = tail;
            uint8_t* at = nextOf(tail);
            for (uint32_t guard = ringSize / 8; at != nullptr && at != head && guard > 0; --guard) {
                if (userOf(at) == p) {
                    // The joined bytes become free only when prev is freed; head does not move
                    // back even for the newest allocation.
                    setNext(prev, nextOf(at));
                    found = true;
                    break;
                }
                prev = at;
                at = nextOf(at);
            }
        }
    }
    if (!found)
        return reportFailure(QE_EINVAL, kSourceName, __LINE__, "qevo::QeMemoryCyclic::deallocate",
                             "Memory not found in pool");
    noteFree(usedNow());
    return QE_OK;
}

QEerrno QeMemoryCyclic::reallocDown(void*, uint32_t)
{
    return qeSetErrno(QE_EPERM);
}

void* QeMemoryCyclic::getBase()
{
    return rangeBase;
}

uint32_t QeMemoryCyclic::getSize()
{
    return rangeSize;
}

uint32_t QeMemoryCyclic::usedNow() const
{
    if (ringSize == 0)
        return 0;
    uint8_t* const end = ringBase + ringSize;
    const uint64_t h = static_cast<uint64_t>((head < end ? head : end) - ringBase);
    const uint64_t t = static_cast<uint64_t>(tail - ringBase);
    // With a ring of 64, tail at 40 and head at 16, this gives (64 + 16 - 40) % 64 = 40. A full
    // ring gives 0, which the next line tells from an empty one.
    const uint32_t used = static_cast<uint32_t>((ringSize + h - t) % ringSize);
    return used == 0 && !isEmpty() ? ringSize : used;
}

uint32_t QeMemoryCyclic::getUsedBytes()
{
    if (!initialised)
        reset();
    return usedNow();
}

uint32_t QeMemoryCyclic::getFreeBytes()
{
    return getSize() - getUsedBytes();
}

uint32_t QeMemoryCyclic::getLargestFreeBlock(uint32_t alignment)
{
    if (!initialised)
        reset();
    if (ringSize < 8)
        return 0;
    const uintptr_t align = alignment == 0 ? 1u : alignment;
    const uintptr_t end = reinterpret_cast<uintptr_t>(ringBase) + ringSize;
    const uintptr_t h = reinterpret_cast<uintptr_t>(head) >= end ? reinterpret_cast<uintptr_t>(ringBase)
                                                                   : reinterpret_cast<uintptr_t>(head);
    const uintptr_t t = reinterpret_cast<uintptr_t>(tail);
    const uintptr_t user = roundUp(h + 8, align);
    // Here the free bytes form one run, from h to tail; otherwise there are two, and the larger
    // counts.
    if (t > h || (t == h && !isEmpty()))
        return t > user ? static_cast<uint32_t>(t - user) : 0u;
    const uintptr_t atEnd = end > user ? end - user : 0;
    const uintptr_t start = roundUp(reinterpret_cast<uintptr_t>(ringBase) + 8, align);
    const uintptr_t atBase = start < t ? t - start : 0;
    return static_cast<uint32_t>(atEnd > atBase ? atEnd : atBase);
}

uint32_t QeMemoryCyclic::getAllocationSize(const void*)
{
    qeSetErrno(QE_EPERM);
    return 0;
}

QEerrno QeMemoryCyclic::checkIntegrity()
{
    return qeSetErrno(QE_EPERM);
}

bool QeMemoryCyclic::owns(const void* address) const
{
    const uint8_t* p = static_cast<const uint8_t*>(address);
    return p >= rangeBase && p < rangeBase + rangeSize;
}

} // namespace qevo
