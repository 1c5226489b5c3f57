// Screen quads of the statistics overlays, collected as coloured triangles (six vertices a quad)
// and recorded with one coloured-triangle record into the calling thread's debug-draw context.
// The lists have a fixed room set at initialise: a quad that does not fit is dropped. Helpers
// for the overlays' texts live here too. Render thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeDebugDrawContext;
class QeIAllocPool;
struct QeVector4;

class QeRnOverlayQuads {
public:
    QeRnOverlayQuads() = default;
    ~QeRnOverlayQuads() { release(); }
    QeRnOverlayQuads(const QeRnOverlayQuads&) = delete;
    QeRnOverlayQuads& operator=(const QeRnOverlayQuads&) = delete;

    // Room for `maxVertices` (a multiple of six) from `pool`; 12 when the pool refuses, 37 when
    // already made.
    QEerrno initialise(QeIAllocPool& pool, uint32_t maxVertices);
    void release();
    bool isReady() const { return positions != nullptr; }

    void clear() { count = 0; }
    // (x, y) is the corner the quad grows from by w and h; false when it was dropped.
    bool add(float x, float y, float w, float h, uint32_t colour);
    // Records the list in `cameraIndex` with the depth test off and an identity transform; the
    // context's state is as before afterwards. Nothing for an empty list.
    void draw(QeDebugDrawContext& context, uint8_t cameraIndex) const;

    uint32_t vertexCount() const { return count; }
    uint32_t capacity() const { return room; }
    const QeVector4* vertices() const { return positions; }
    const uint32_t* vertexColours() const { return colours; }

private:
    QeIAllocPool* pool = nullptr;
    QeVector4* positions = nullptr;
    uint32_t* colours = nullptr;
    uint32_t count = 0;
    uint32_t room = 0;
};

// One text at (x, y) of `cameraIndex` in `colour` with the depth test off, through a
// translation-only transform; the context's state is kept.
void qeRnOverlayText(QeDebugDrawContext& context, uint8_t cameraIndex, float x, float y, uint32_t colour,
                     const char* text);

// The render thread's debug-draw context while it records, else null.
QeDebugDrawContext* qeRnOverlayContext();

} // namespace qevo
