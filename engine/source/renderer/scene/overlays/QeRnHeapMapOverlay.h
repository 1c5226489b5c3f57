// The "toggleVram" heap map: the renderer's graphics heap (a sub-allocator pair) cut into equal
// buckets, each drawn as a column: the upward heap's allocated bytes as a bar standing on the
// bottom and its free bytes hanging from the top, then the downward heap's over them in its own
// colours. Pixel layout, drawn in clip space (camera index 3). Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/overlays/QeRnOverlayQuads.h"

#include <cstdint>

namespace qevo {

class QeGfxSubAllocator;
class QeGfxSubAllocatorPair;
class QeIAllocPool;

class QeRnHeapMapOverlay {
public:
    static constexpr uint32_t kDefaultBuckets = 256;

    QeRnHeapMapOverlay() = default;
    ~QeRnHeapMapOverlay() { release(); }
    QeRnHeapMapOverlay(const QeRnHeapMapOverlay&) = delete;
    QeRnHeapMapOverlay& operator=(const QeRnHeapMapOverlay&) = delete;

    // The four bucket arrays and the quad list (buckets x 24 + 6 vertices) from `allocator`;
    // 12 when it refuses, 22 for no bucket. `pair` may be null (update and draw then do nothing).
    QEerrno initialise(QeIAllocPool& allocator, QeGfxSubAllocatorPair* pair, uint32_t buckets = kDefaultBuckets);
    void release();

    // Pixels; the back-buffer size turns them into clip space.
    void setLayout(uint32_t barWidth, uint32_t gap, uint32_t height, uint32_t backBufferWidth, uint32_t backBufferHeight);
    uint32_t getWidth() const { return (gap + barWidth) * buckets; }
    void setPosition(float x, float y) { originX = x; originY = y; }

    // Counts every block of both heaps into the buckets it covers (under the pair's lock).
    void update();
    // Builds the quads and records them; nothing without a recording context.
    void draw();
    void buildQuads(); // the quads alone (draw calls it)

    uint32_t getBuckets() const { return buckets; }
    // Bytes of bucket `b` (no check): upward allocated, upward free, downward allocated, downward free.
    uint32_t upAllocated(uint32_t b) const { return counts[0][b]; }
    uint32_t upFree(uint32_t b) const { return counts[1][b]; }
    uint32_t downAllocated(uint32_t b) const { return counts[2][b]; }
    uint32_t downFree(uint32_t b) const { return counts[3][b]; }
    const QeRnOverlayQuads& getQuads() const { return quads; }

    // Packed colours.
    static const uint32_t kBackground, kUpAllocated, kUpFree, kDownAllocated, kDownFree;

private:
    void countHeap(const QeGfxSubAllocator& heap, uint32_t* allocated, uint32_t* freeBytes);
    void addPixelQuad(float x, float y, float w, float h, uint32_t colour);

    QeIAllocPool* pool = nullptr;
    QeGfxSubAllocatorPair* pair = nullptr;
    uint32_t buckets = 0;
    uint32_t* counts[4] = {};
    uint32_t barWidth = 3, gap = 1, height = 32;
    float scaleX = 2.0f / 1280.0f, scaleY = 2.0f / 720.0f;
    float originX = 0.0f, originY = 0.0f;
    QeRnOverlayQuads quads;
};

} // namespace qevo
