/*
 * Runs one relocation at a time as a small state machine: a null source means idle, otherwise
 * source, destination, copied and remaining describe the move. A step either continues the current
 * move or looks for a new one, and the pair's free notification can end it in between. The state
 * is changed under the pair's lock, which onBlockFreed finds already taken by whoever frees.
 */
#include "renderer/device/memory/QeGfxHeapCompactor.h"

#include <cstring>

namespace qevo {

QeGfxHeapCompactor::QeGfxHeapCompactor() : pair(nullptr), remaining(0), copied(0), source(nullptr), destination(nullptr) {}

QeGfxHeapCompactor::~QeGfxHeapCompactor()
{
    detach();
}

void QeGfxHeapCompactor::attach(QeGfxSubAllocatorPair* newPair)
{
    detach();
    pair = newPair;
    pair->setListener(this);
}

void QeGfxHeapCompactor::copyChunk()
{
    size_t n = remaining < kBytesPerStep ? remaining : kBytesPerStep;
    // The destination lies above the source (it is the heap's lowest block), and both are
    // exactly `size` long, so they may overlap only when the hole touches it: memmove.
    memmove(reinterpret_cast<void*>(destination->start + copied), reinterpret_cast<const void*>(source->start + copied), n);
    copied += n;
    remaining -= n;
}

void QeGfxHeapCompactor::endMove(bool freeDestination)
{
    QeGfxSubAllocation* dest = destination;
    source = destination = nullptr;
    remaining = copied = 0;
    if (freeDestination && dest != nullptr)
        pair->freeLocked(dest, false);
}

void QeGfxHeapCompactor::step()
{
    if (pair == nullptr)
        return;
    pair->lock().lock();
    if (source != nullptr) {
        QeGfxSubAllocationOwner* owner = source->owner;
        if (owner == nullptr) {
            endMove(true);
        } else {
            copyChunk();
            if (remaining == 0) {
                if (owner->acceptMove(source, destination)) {
                    QeGfxSubAllocation* old = source;
                    destination->owner = owner;
                    old->owner = nullptr;
                    // The move state must be cleared before the old block is freed: freeLocked
                    // calls back into onBlockFreed, which would otherwise see the source going
                    // away and free the destination just accepted.
                    endMove(false);
                    pair->freeLocked(old, true);
                } else {
                    endMove(true);
                }
            }
        }
        pair->lock().unlock();
        return;
    }
    QeGfxSubAllocator& heap = pair->downHeap();
    QeGfxSubAllocation* lowest = heap.frontierBlock();
    QeGfxSubAllocation* hole = lowest != nullptr ? heap.findFree(lowest->size, lowest->alignment) : nullptr;
    if (hole != nullptr && lowest->owner != nullptr) {
        // Highest aligned address in the hole at which the block still fits; naming it makes
        // allocateLocked cut this very hole.
        uintptr_t at = (hole->end() - lowest->size) & ~uintptr_t(lowest->alignment - 1);
        QeGfxSubAllocation* dest = pair->allocateLocked(lowest->size, lowest->alignment, at);
        if (dest != nullptr) {
            if (lowest->owner->mayMove(lowest)) {
                source = lowest;
                destination = dest;
                remaining = lowest->size;
                copied = 0;
                // The first chunk goes in the starting step, but acceptance waits for a later one.
                // A block of 2.5 MiB takes three steps; one of 1 MiB or less takes two, the second
                // copying zero bytes.
                copyChunk();
            } else {
                pair->freeLocked(dest, false);
            }
        }
    }
    pair->lock().unlock();
}

void QeGfxHeapCompactor::onBlockFreed(QeGfxSubAllocation* block)
{
    if (source != nullptr && block == source)
        endMove(true);
}

void QeGfxHeapCompactor::detach()
{
    if (pair == nullptr)
        return;
    pair->lock().lock();
    // Must come before the pair is forgotten, as it frees the destination through it.
    endMove(true);
    if (pair->getListener() == this)
        pair->setListener(nullptr);
    pair->lock().unlock();
    pair = nullptr;
}

} // namespace qevo
