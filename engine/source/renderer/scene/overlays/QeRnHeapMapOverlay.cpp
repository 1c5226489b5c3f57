/*
 * Turns the block lists of a heap pair into a column chart of bytes per bucket. update() walks
 * both heaps and fills four count arrays, in the order upward allocated, upward free, downward
 * allocated, downward free; buildQuads() scales those counts to pixel heights and queues the
 * quads. draw() rebuilds the quads but does not count again, so it shows the heap as of the last
 * update().
 */
#include "renderer/scene/overlays/QeRnHeapMapOverlay.h"

#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/threads/QeCriticalSection.h"
#include "renderer/device/memory/QeGfxSubAllocator.h"

#include <cmath>
#include <cstring>

namespace qevo {

const uint32_t QeRnHeapMapOverlay::kBackground = qePackColourRGBA(0.0f, 0.0f, 0.4f, 1.0f);
const uint32_t QeRnHeapMapOverlay::kUpAllocated = qePackColourRGBA(0.0f, 1.0f, 0.0f, 1.0f);
const uint32_t QeRnHeapMapOverlay::kUpFree = qePackColourRGBA(0.0f, 0.4f, 0.0f, 1.0f);
const uint32_t QeRnHeapMapOverlay::kDownAllocated = qePackColourRGBA(1.0f, 0.0f, 0.0f, 1.0f);
const uint32_t QeRnHeapMapOverlay::kDownFree = qePackColourRGBA(0.4f, 0.0f, 0.0f, 1.0f);

QEerrno QeRnHeapMapOverlay::initialise(QeIAllocPool& allocator, QeGfxSubAllocatorPair* heap, uint32_t bucketCount)
{
    if (bucketCount == 0)
        return qeSetErrno(QE_EINVAL);
    // release() clears pool, so the new allocator is stored after it; from then on the failure
    // paths can free through release() whatever was already allocated.
    release();
    pool = &allocator;
    for (uint32_t*& array : counts) {
        array = static_cast<uint32_t*>(allocator.allocate(bucketCount * sizeof(uint32_t), 4));
        if (array == nullptr) {
            release();
            return qeSetErrno(QE_ENOMEM);
        }
        memset(array, 0, bucketCount * sizeof(uint32_t));
    }
    // Four quads per bucket at six vertices each make 24, and the background takes 6 more: 256
    // buckets need 6150 vertices.
    const QEerrno err = quads.initialise(allocator, bucketCount * 24 + 6);
    if (err != QE_OK) {
        release();
        return err;
    }
    pair = heap;
    buckets = bucketCount;
    return QE_OK;
}

void QeRnHeapMapOverlay::release()
{
    for (uint32_t*& array : counts) {
        if (array != nullptr && pool != nullptr)
            pool->deallocate(array);
        array = nullptr;
    }
    quads.release();
    buckets = 0;
    pool = nullptr;
}

void QeRnHeapMapOverlay::setLayout(uint32_t bar, uint32_t gapPixels, uint32_t heightPixels, uint32_t backBufferWidth,
                                   uint32_t backBufferHeight)
{
    barWidth = bar;
    gap = gapPixels;
    height = heightPixels;
    // A zero size gives scale 0 instead of a division by zero; every quad then collapses to a
    // point on that axis.
    scaleX = backBufferWidth != 0 ? 2.0f / float(backBufferWidth) : 0.0f;
    scaleY = backBufferHeight != 0 ? 2.0f / float(backBufferHeight) : 0.0f;
}

void QeRnHeapMapOverlay::countHeap(const QeGfxSubAllocator& heap, uint32_t* allocated, uint32_t* freeBytes)
{
    const uintptr_t base = pair->blockStart();
    // The integer division drops a remainder: 1000 bytes in 256 buckets give 3 bytes each, so the
    // last 232 bytes belong to no bucket.
    const uint64_t bucketSize = pair->blockSize() / buckets;
    const QeGfxSubAllocation* first = heap.head();
    if (first == nullptr || bucketSize == 0)
        return;
    const QeGfxSubAllocation* block = first;
    do {
        uint32_t* into = block->isFree() ? freeBytes : allocated;
        // Each bucket the block covers gets the part of the block that lies in it.
        uint64_t start = block->start - base;
        const uint64_t end = start + block->size;
        // With 100-byte buckets, a block at offset 150 of 200 bytes adds 50 to bucket 1, 100 to
        // bucket 2 and 50 to bucket 3.
        while (start < end) {
            const uint64_t bucket = start / bucketSize;
            if (bucket >= buckets)
                break; // the remainder past the last whole bucket
            const uint64_t bucketEnd = (bucket + 1) * bucketSize;
            const uint64_t part = (end < bucketEnd ? end : bucketEnd) - start;
            into[bucket] += uint32_t(part);
            start += part;
        }
        block = block->next;
    } while (block != nullptr && block != first);
}

void QeRnHeapMapOverlay::update()
{
    if (pair == nullptr || buckets == 0)
        return;
    for (uint32_t* array : counts)
        memset(array, 0, buckets * sizeof(uint32_t));
    // One hold of the lock spans both walks, so the two heaps are counted together.
    pair->lock().lock();
    countHeap(pair->downHeap(), counts[2], counts[3]);
    countHeap(pair->upHeap(), counts[0], counts[1]);
    pair->lock().unlock();
}

void QeRnHeapMapOverlay::addPixelQuad(float x, float y, float w, float h, uint32_t colour)
{
    // Positions move from pixels to the -1..1 range while sizes are only scaled: at a width of
    // 1280, x = 640 becomes 0 and w = 640 becomes 1.
    quads.add(x * scaleX - 1.0f, y * scaleY - 1.0f, w * scaleX, h * scaleY, colour);
}

void QeRnHeapMapOverlay::buildQuads()
{
    quads.clear();
    if (pair == nullptr || buckets == 0)
        return;
    const float bucketSize = float(pair->blockSize() / buckets);
    const float step = float(barWidth + gap);
    addPixelQuad(originX, originY, step * float(buckets), float(height), kBackground);
    const uint32_t colours[2][2] = {{kUpAllocated, kUpFree}, {kDownAllocated, kDownFree}};
    for (uint32_t heap = 0; heap < 2; ++heap) {
        const uint32_t* allocated = counts[heap * 2];
        const uint32_t* freeBytes = counts[heap * 2 + 1];
        for (uint32_t b = 0; b < buckets; ++b) {
            const float x = originX + float(b) * step;
            // Rounding used bytes down and free bytes up lets the two bars of a full bucket meet
            // without overlap: at height 32, 51 of 100 bytes give 16 pixels and the other 49 also
            // give 16.
            const float used = bucketSize > 0.0f ? std::floor(float(allocated[b]) * float(height) / bucketSize) : 0.0f;
            const float hanging = bucketSize > 0.0f ? std::ceil(float(freeBytes[b]) * float(height) / bucketSize) : 0.0f;
            addPixelQuad(x, originY, float(barWidth), used, colours[heap][0]);
            addPixelQuad(x, originY + float(height) - hanging, float(barWidth), hanging, colours[heap][1]);
        }
    }
}

void QeRnHeapMapOverlay::draw()
{
    QeDebugDrawContext* context = qeRnOverlayContext();
    if (context == nullptr || pair == nullptr)
        return;
    buildQuads();
    quads.draw(*context, 3);
}

} // namespace qevo
