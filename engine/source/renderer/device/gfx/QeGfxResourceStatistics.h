// What the graphics memory holds, for the VRAM overlay and report: the live vertex buffers, index
// buffers, textures and render targets, each list ordered by byte size (largest first), with
// byte totals per kind and the vertex and pixel shaders' bytecode bytes. The device fills it as
// objects come and go once asked to keep it; tests fill one by hand. Render thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

enum QeGfxResourceList : uint32_t {
    QE_GFX_RESOURCES_VERTEX_BUFFERS = 0,
    QE_GFX_RESOURCES_INDEX_BUFFERS = 1,
    QE_GFX_RESOURCES_TEXTURES = 2,
    QE_GFX_RESOURCES_RENDER_TARGETS = 3,
    QE_GFX_RESOURCE_LIST_COUNT = 4,
};

// Texture (and render-target) kinds of an entry.
enum QeGfxResourceKind : uint32_t {
    QE_GFX_RESOURCE_1D = 0,
    QE_GFX_RESOURCE_2D = 1,
    QE_GFX_RESOURCE_3D = 2,
    QE_GFX_RESOURCE_CUBE = 3,
    QE_GFX_RESOURCE_BUFFER = 4,
};

struct QeGfxResourceEntry {
    uint32_t kind;      // QeGfxResourceKind
    const void* desc;   // the object's creation description: its 64-bit asset id comes first
    uint32_t unused;
    uint32_t bytes;
};

// The 64-bit asset id a description starts with.
uint64_t qeGfxResourceAssetId(const QeGfxResourceEntry& entry);

class QeGfxResourceStatistics {
public:
    QeGfxResourceStatistics() = default;
    ~QeGfxResourceStatistics() { release(); }
    QeGfxResourceStatistics(const QeGfxResourceStatistics&) = delete;
    QeGfxResourceStatistics& operator=(const QeGfxResourceStatistics&) = delete;

    // Room for `perList` entries in each list from `pool`; 12 when it refuses, 37 when made.
    QEerrno initialise(QeIAllocPool& pool, uint32_t perList);
    void release();

    // Inserted after every entry at least as large; 28 when the list is full (nothing counted).
    QEerrno add(QeGfxResourceList list, const QeGfxResourceEntry& entry);
    // The entry whose description is `desc` leaves its list and the totals; nothing when absent.
    void remove(QeGfxResourceList list, const void* desc);
    void addShaderBytes(bool vertex, int64_t bytes);

    uint32_t count(QeGfxResourceList list) const { return counts[list]; }
    const QeGfxResourceEntry& entry(QeGfxResourceList list, uint32_t index) const { return lists[list][index]; }

    uint64_t vertexBufferBytes = 0;
    uint64_t indexBufferBytes = 0;
    uint64_t textureBytes = 0;
    uint64_t reportTextureBytes = 0; // the report's texture total; the same sum
    uint64_t renderTargetBytes = 0;
    uint64_t vertexShaderBytes = 0;
    uint64_t pixelShaderBytes = 0;

private:
    uint64_t* totalOf(QeGfxResourceList list);

    QeIAllocPool* pool = nullptr;
    QeGfxResourceEntry* lists[QE_GFX_RESOURCE_LIST_COUNT] = {};
    uint32_t counts[QE_GFX_RESOURCE_LIST_COUNT] = {};
    uint32_t room = 0;
};

} // namespace qevo
