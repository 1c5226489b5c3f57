// UI draw records on this renderer: what a UI material block's bindings and a draw info's mesh
// point at here, the translation of one UI record into the renderer's scene commands, and the pass
// sink that lists translated records in a scene of a renderer view. Translation runs on the UI
// sort jobs' threads; materials and meshes are read-only while frames are drawn.
#pragma once
#include "architecture/high_level/ui/QeUIRenderJobs.h"
#include "renderer/scene/frame/QeFrameBuffer.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeGfxIndexBuffer;
class QeGfxVertexBuffer;
class QeRnVisibleList;

// A span of an item's instance constants and the registers it is uploaded to.
struct QeUIRendererConstantRange {
    uint16_t offset;        // bytes into the instance constants, a multiple of 16
    uint16_t registers;     // 16-byte registers
    int16_t vertexRegister; // -1: the vertex stage does not read it
    int16_t pixelRegister;  // -1: the pixel stage does not read it
};

// What a UI material block's `bindings` points at: the state block of its pass (shaders,
// states, textures and samplers, closed by an end record), the stage it draws in, where the
// instance constants go and where the sixteen light registers go.
struct QeUIRendererMaterial {
    static constexpr uint32_t kMaxRanges = 16;
    const uint8_t* stateBlock = nullptr;
    uint32_t stateBytes = 0;
    uint32_t stageId = 0; // records of another stage draw nothing with it
    QeUIRendererConstantRange ranges[kMaxRanges] = {};
    uint32_t rangeCount = 0;
    int16_t lightVertexRegister = -1;
    int16_t lightPixelRegister = -1;
};

// What a draw info's `mesh` points at.
struct QeUIRendererMesh {
    QeGfxVertexBuffer* vertices = nullptr;
    uint32_t stride = 0;
    QeGfxIndexBuffer* indices = nullptr; // null: a non-indexed draw
    uint32_t primitiveCount = 0;         // triangles
};

// The most one translated record takes: a glyph run's, kMaxRunGlyphs draws with their
// constants and light registers.
constexpr uint32_t kQeUIRendererRecordBytes = 32768;

// Appends the renderer's commands of one UI record to `out`: the material's state block, the
// scissor, the instance constants and light registers at the material's registers, the mesh's
// buffers, topology and draw (a glyph run's: those of each glyph whose mesh is made, in turn),
// the full scissor again when the record clipped, and the end.
// False, with `out` as it was, for a malformed record, one without a material or mesh, a stage
// the material does not draw in, or no room.
bool qeUIWriteRendererCommands(const uint8_t* record, uint32_t bytes, QeFrameBuffer& out);

// Lists the slots of one UI pass in one scene of a renderer view: each slot's commands go to the
// scene's draw-call buffer and an item with the slot's key to the scene's visible list. Any
// number of sort jobs may call take at once (both are appended to with atomic adds).
class QeUIRendererPassSink final : public QeUIPassSink {
public:
    // `drawCalls` is shared (its counter), not copied; both outlive the frame's jobs.
    QeUIRendererPassSink(const QeFrameBuffer& drawCalls, QeRnVisibleList& list);
    void take(const QeUIScenePass& pass, const QeUIDrawSlot* slots, uint32_t count) override;
    // Records that drew nothing or found no room, in the buffer or the list.
    uint32_t getDropped() const { return dropped.load(std::memory_order_relaxed); }
    uint32_t getListed() const { return listed.load(std::memory_order_relaxed); }

private:
    QeFrameBuffer drawCalls;
    QeRnVisibleList& list;
    std::atomic<uint32_t> dropped{0};
    std::atomic<uint32_t> listed{0};
};

} // namespace qevo
