// Memory panels drawn as bars in clip space (camera index 3): QeRnMemoryBarOverlay keeps the
// place, the colours and the quad list over a memory source (a pool: its size, bytes used and
// name); QeRnScbMemoryOverlay, the "toggleSCBram" panel, shows the scene-command-buffer memory
// with its draw-call part, the forward-light memory and one small bar per named block (the
// frame's scenes). The renderer module sets the values each frame. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/overlays/QeRnOverlayQuads.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

class QeRnMemoryBarOverlay {
public:
    QeRnMemoryBarOverlay();
    virtual ~QeRnMemoryBarOverlay();
    QeRnMemoryBarOverlay(const QeRnMemoryBarOverlay&) = delete;
    QeRnMemoryBarOverlay& operator=(const QeRnMemoryBarOverlay&) = delete;

    // Makes the quad list for `capacity` vertices from `allocator`; 12 when it refuses.
    virtual QEerrno initialise(QeIAllocPool& allocator, QeIAllocPool* source, uint32_t capacity);
    virtual void release();
    virtual void draw() = 0;

    void setPosition(float newX, float newY) { x = newX; y = newY; }
    void setSize(float width, float height) { w = width; h = height; }
    void setAspect(float factor) { aspect = factor; }
    const QeRnOverlayQuads& getQuads() const { return quads; }

    static const uint32_t kBackground, kUsed, kFree;

protected:
    QeIAllocPool* allocator = nullptr;
    QeIAllocPool* source = nullptr; // null: draw does nothing
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    float aspect = 1.7777778f;
    QeRnOverlayQuads quads;
};

// A named block of the panel's grid.
struct QeRnScbMemoryBlock {
    const char* name; // the caller's, valid while the panel draws
    uint32_t size;
    uint32_t used;
};

class QeRnScbMemoryOverlay final : public QeRnMemoryBarOverlay {
public:
    static constexpr uint32_t kVertexRoom = 300;

    // The capacity is not used: the panel always makes room for 300 vertices.
    QEerrno initialise(QeIAllocPool& allocator, QeIAllocPool* source, uint32_t capacity) override;
    void draw() override;
    // The quads alone (draw builds them, then records them and the texts).
    void buildQuads();

    void setDrawcallBytes(uint32_t bytes) { drawcallBytes = bytes; }
    void setUsedBytes(uint32_t bytes) { secondUsed = bytes; }
    void setForwardLightSize(uint32_t bytes) { forwardLightSize = bytes; }
    void setForwardLightUsed(uint32_t bytes) { forwardLightUsed = bytes; }
    // Not copied: `blocks` must stay valid while the panel draws.
    void setBlocks(const QeRnScbMemoryBlock* list, uint32_t count)
    {
        blocks = list;
        blockCount = count;
    }

    static const uint32_t kYellow, kGreen, kRed;

private:
    uint32_t drawcallBytes = 0;
    uint32_t secondUsed = 0;
    uint32_t forwardLightSize = 0;
    uint32_t forwardLightUsed = 0;
    const QeRnScbMemoryBlock* blocks = nullptr;
    uint32_t blockCount = 0;
};

} // namespace qevo
