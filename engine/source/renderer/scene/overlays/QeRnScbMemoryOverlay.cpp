/*
 * Turns byte counts into bars whose lengths are shares of a fixed width. draw rebuilds the quads
 * from the values last set, records them and then writes the texts, reading size and use from the
 * source pool on each call. Bars and block captions are laid out by two separate loops that must
 * step through the grid alike. The source and the block list are only pointed to, so both must
 * outlive the drawing.
 */
#include "renderer/scene/overlays/QeRnScbMemoryOverlay.h"

#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/device/debug/QeDebugDrawContext.h"

namespace qevo {

namespace {
constexpr uint32_t kWhite = 0xffffffffu;
constexpr float kBlockWidth = 0.3f;
constexpr float kBlockHeight = 0.025f;
constexpr float kBlockStep = 0.15f;
constexpr float kBlockColumnStep = 0.35f;
// Blocks fill a column from 0.85 downwards in steps of 0.15; once y falls below -0.8 the next
// column starts 0.35 to the right.
constexpr float kBlockTop = 0.85f;
constexpr float kBlockBottom = -0.8f;
constexpr float kForwardLightY = -0.1f;

// A zero whole gives an empty bar instead of a division by zero; 50 of 200 on a width of 0.3 gives
// 0.075.
float share(float width, uint32_t part, uint32_t whole)
{
    return whole != 0 ? width * float(part) / float(whole) : 0.0f;
}
} // namespace

const uint32_t QeRnMemoryBarOverlay::kBackground = qePackColourRGBA(0.0f, 0.0f, 0.4f, 1.0f);
const uint32_t QeRnMemoryBarOverlay::kUsed = qePackColourRGBA(0.0f, 1.0f, 0.0f, 1.0f);
const uint32_t QeRnMemoryBarOverlay::kFree = qePackColourRGBA(0.0f, 0.4f, 0.0f, 1.0f);
const uint32_t QeRnScbMemoryOverlay::kYellow = qePackColourRGBA(1.0f, 1.0f, 0.0f, 1.0f);
const uint32_t QeRnScbMemoryOverlay::kGreen = qePackColourRGBA(0.0f, 1.0f, 0.0f, 1.0f);
const uint32_t QeRnScbMemoryOverlay::kRed = qePackColourRGBA(1.0f, 0.0f, 0.0f, 1.0f);

QeRnMemoryBarOverlay::QeRnMemoryBarOverlay() = default;

QeRnMemoryBarOverlay::~QeRnMemoryBarOverlay()
{
    quads.release();
}

QEerrno QeRnMemoryBarOverlay::initialise(QeIAllocPool& from, QeIAllocPool* memory, uint32_t capacity)
{
    allocator = &from;
    source = memory;
    // Quads of an earlier call are released first, so the overlay can be set up again with another
    // pool or capacity.
    quads.release();
    return quads.initialise(from, capacity);
}

void QeRnMemoryBarOverlay::release()
{
    quads.release();
    // The pool belongs to the caller, so only the pointer is dropped; draw then does nothing.
    source = nullptr;
}

QEerrno QeRnScbMemoryOverlay::initialise(QeIAllocPool& from, QeIAllocPool* memory, uint32_t)
{
    return QeRnMemoryBarOverlay::initialise(from, memory, kVertexRoom);
}

void QeRnScbMemoryOverlay::buildQuads()
{
    quads.clear();
    if (source == nullptr)
        return;
    const uint32_t size = source->getSize();
    const uint32_t used = source->getUsedBytes();
    quads.add(x, y, w, h, kBackground);
    const float usedWidth = share(w, used, size);
    quads.add(x, y, usedWidth, h, kYellow);
    // Green and red both start where yellow ends, so they overlap instead of stacking. With size
    // 100, used 40, drawcallBytes 30 and secondUsed 10 on a width of 1, yellow spans 0 to 0.4 from
    // x, green 0.4 to 0.7 and red 0.4 to 0.5.
    quads.add(x + usedWidth, y, share(w, drawcallBytes, size), h, kGreen);
    quads.add(x + usedWidth, y, share(w, secondUsed, size), h, kRed);
    quads.add(x, kForwardLightY, w, h, kBackground);
    quads.add(x, kForwardLightY, share(w, forwardLightUsed, forwardLightSize), h, kRed);
    float blockX = 0.0f;
    float blockY = kBlockTop;
    for (uint32_t i = 0; i < blockCount; ++i) {
        quads.add(blockX, blockY, kBlockWidth, kBlockHeight, kBackground);
        quads.add(blockX, blockY, share(kBlockWidth, blocks[i].used, blocks[i].size), kBlockHeight, kRed);
        blockY -= kBlockStep;
        if (blockY < kBlockBottom) {
            blockX += kBlockColumnStep;
            blockY = kBlockTop;
        }
    }
}

void QeRnScbMemoryOverlay::draw()
{
    QeDebugDrawContext* context = qeRnOverlayContext();
    if (context == nullptr || source == nullptr)
        return;
    buildQuads();
    quads.draw(*context, 3);
    const uint32_t size = source->getSize();
    const uint32_t used = source->getUsedBytes();
    char text[256];
    // The first Used is the pool's use plus the draw-call bytes, Prebuilt is the pool's use alone,
    // and the last Used is secondUsed.
    qeStringFormat(text, sizeof(text), "SCB Memory \nSize: %d\nUsed: %d\nPrebuilt: %d\nDrawcall: %d\nUsed: %d", int(size),
                   int(used + drawcallBytes), int(used), int(drawcallBytes), int(secondUsed));
    qeRnOverlayText(*context, 3, x, y - h + 0.01f, kWhite, text);
    qeStringFormat(text, sizeof(text), "Forward Light Memory \nSize: %d\nUsed: %d", int(forwardLightSize),
                   int(forwardLightUsed));
    qeRnOverlayText(*context, 3, x, kForwardLightY - h + 0.01f, kWhite, text);
    float blockX = 0.0f;
    float blockY = kBlockTop;
    for (uint32_t i = 0; i < blockCount; ++i) {
        qeStringFormat(text, sizeof(text), "Name: %s\nSize: %d\nUsed: %d", blocks[i].name != nullptr ? blocks[i].name : "",
                       int(blocks[i].size), int(blocks[i].used));
        // Captions go to camera index 2 while the bars go to index 3, so x is scaled by the aspect
        // to line up: 0.35 becomes about 0.62 at 1.7777778.
        qeRnOverlayText(*context, 2, blockX * aspect, blockY - 0.035f, kWhite, text);
        blockY -= kBlockStep;
        if (blockY < kBlockBottom) {
            blockX += kBlockColumnStep;
            blockY = kBlockTop;
        }
    }
}

} // namespace qevo
