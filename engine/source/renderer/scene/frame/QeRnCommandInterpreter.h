// The scene command buffer interpreter: replays the records of a buffer view on a graphics
// context, skipping binds the draw-state cache already holds. It never reads past the end of
// the view it runs (a record cut by the end stops the view), nests at most MAX_NESTING buffers
// deep, and keeps every copy into the object-constant area within its capacity (a record that
// would overflow it is skipped with a trace). One cache per chunk of work; one thread at a time.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeFrameBuffer;
class QeGfxContext;
class QeGfxPSConstantBlock;
struct QeRnTextureBinding;

class QeRnDrawStateCache {
public:
    static constexpr uint32_t SLOTS = 16;
    static constexpr uint32_t OBJECT_CONSTANT_BYTES = 1024; // 64 registers

    // Every cached value to all ones; `table` (count entries, may be null) is the scope's
    // resource table; `objectConstants` (capacity bytes, may be null) the object-constant area.
    void clear(QeRnTextureBinding* const* table, uint32_t tableCount, uint8_t* objectConstants, uint32_t capacity);

    QeRnTextureBinding* const* resourceTable;
    uint32_t resourceCount;
    uint8_t* objectConstants;
    uint32_t objectConstantCapacity;
    uint32_t objectConstantSize;
    uintptr_t vertexShader;
    uintptr_t vertexBuffer, vertexStride, vertexOffset, vertexSlot;
    uintptr_t indexBuffer;
    uintptr_t pixelShader;
    uintptr_t psTextures[SLOTS], vsTextures[SLOTS], psSamplers[SLOTS], vsSamplers[SLOTS];
    uintptr_t stateBlockA, stateBlockB;
    uint32_t selectionKey;        // command 49 runs the entry of this key (0: nothing sets it)
    const void* defaultLight;     // command 57's data; null: the command does nothing
    // Set by tests and fuzzing only: nested buffers and copy sources must lie inside this range.
    const uint8_t* trustedBegin;
    const uint8_t* trustedEnd;
};

// Runs the view's records from its base until an end record or its end; a view with no base or
// no capacity runs nothing. 0, or 22 when a record was cut or skipped (the rest still ran up to
// that point).
QEerrno qeRnExecuteCommands(QeGfxContext& context, const QeFrameBuffer& view, QeRnDrawStateCache& cache);
// The same over `size` bytes at `base`.
QEerrno qeRnExecuteCommandBytes(QeGfxContext& context, const uint8_t* base, uint32_t size, QeRnDrawStateCache& cache);

constexpr uint32_t QE_RN_MAX_COMMAND_NESTING = 8;

} // namespace qevo
