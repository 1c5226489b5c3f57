// Particle visibility and billboard fill: the per-frame buffers the Vis jobs reserve from, the
// Vis and Fill job records, the Vis output record each visible emitter gets per view, and the
// two routines. Vis jobs of several views run at once: every reservation in the shared, SCB
// and visible-emitter buffers is one atomic step that is undone (or never made) when it does
// not fit. Fill jobs reserve the mapped index and vertex regions the same way.
#pragma once
#include "base/core/maths/QeVector.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/particles/QeRnParticleJobs.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeGfxBlendState;
class QeGfxIndexBuffer;
class QeGfxRasteriserState;
class QeGfxVertexBuffer;
class QeRnVisibleList;
struct QeRnParticleBinding;

// A frame-long bump buffer; its counter is the bytes (or slots) used.
struct QeRnParticleFrameBuffer {
    uint32_t size = 0;
    uint8_t* memory = nullptr;
    std::atomic<uint32_t>* counterAddress = &counter;
    std::atomic<uint32_t> counter{0};

    // Reserves `bytes` by compare-and-swap; null (nothing taken) when they do not fit.
    uint8_t* reserve(uint32_t bytes);
    uint32_t used() const { return counterAddress->load(std::memory_order_relaxed); }
    void reset() { counterAddress->store(0, std::memory_order_relaxed); }
};

constexpr uint32_t QE_RN_PFX_SCB_BLOCK_BYTES = 64;
constexpr uint32_t QE_RN_PFX_SCB_WIREFRAME_BLOCK_BYTES = 96; // room for the two state records too
constexpr uint32_t QE_RN_PFX_VISIBLE_SLOT_BYTES = 16;
constexpr uint32_t QE_RN_PFX_SIMPLE_VERTEX_STRIDE = 12;   // 6 halves
constexpr uint32_t QE_RN_PFX_ADVANCED_VERTEX_STRIDE = 24; // 12 halves
constexpr uint32_t QE_RN_PFX_INDEX_BYTES_PER_PARTICLE = 12;

struct alignas(16) QeRnVisHeader {
    QeRnVisibilityRequest view;
    QeRnParticleFrameBuffer* shared;
    QeRnParticleFrameBuffer* scb;
    QeRnParticleFrameBuffer* visibleEmitters; // of the job's kind, 16-byte slots
    QeRnVisibleList* const* lists;            // the view's, one per scene
    const QeRnSceneVisDesc* descs;            // the view's scene descriptors
    uint32_t descCount;
    uint32_t sceneIdWord; // OR of the first scene-id word of the view's scenes
    uint32_t emitterCount;
    uint32_t scbBlockBytes;
    uint32_t kind;        // QeRnParticleKind
    uint8_t* blockBase;
};

struct alignas(16) QeRnVisEntry {
    QeRnSimEntry particles; // emitter, description, block list
    uint32_t number;        // the emitter's place in the frame, for the sort key
    QeMatrix4 world;
};

// Emitters one Vis job may hold without its entry binding passing QE_RN_PFX_MAX_BINDING_BYTES.
constexpr uint32_t QE_RN_PFX_MAX_VIS_EMITTERS = QE_RN_PFX_MAX_BINDING_BYTES / sizeof(QeRnVisEntry);

struct QeRnParticleDrawRecord {
    QeGfxIndexBuffer* indexBuffer;
    QeGfxVertexBuffer* vertexBuffer;
    uint32_t vertexStride;
    uint32_t vertexOffset; // bytes into the vertex region
    uint32_t firstIndex;
    uint32_t primitiveCount; // two triangles a particle
    const QeRnParticleBinding* binding;
    uint8_t* scbBlock;
    uint32_t scbBlockBytes;
};

// One visible emitter of one view; the visible particle indices (block x 16 + slot, farthest
// first) follow it.
struct alignas(16) QeRnVisOutput {
    QeMatrix4 view;
    const QeRnParticleEmitter* emitter;
    const void* desc;
    uint8_t* blockBase;
    uint32_t blockCount, lastCount;
    uint32_t blockOffsets[QE_RN_MAX_BLOCKS_PER_EMITTER];
    uint32_t visibleCount;
    uint32_t viewNumber;
    uint32_t kind;
    QeRnVisOutput* self;
    QeMatrix4 world;
    QeRnParticleDrawRecord draw;

    uint16_t* indices() { return reinterpret_cast<uint16_t*>(this + 1); }
    const uint16_t* indices() const { return reinterpret_cast<const uint16_t*>(this + 1); }
    static uint32_t bytesFor(uint32_t visible) { return uint32_t(sizeof(QeRnVisOutput)) + (2 * visible + 15) / 16 * 16; }
};

struct alignas(16) QeRnFillHeader {
    QeRnParticleFrameBuffer* indexRegion;
    QeRnParticleFrameBuffer* vertexRegion;
    uint32_t emitterCount;
    QeGfxRasteriserState* rasteriser; // wireframe only, else null
    QeGfxBlendState* blend;
};
struct alignas(16) QeRnFillEntry {
    QeRnVisOutput* output;
};

// Bindings: 0 header, 1 entries.
void qeRnSimpleVisJob(const QeJob* job, void* workspace);
void qeRnAdvancedVisJob(const QeJob* job, void* workspace);
void qeRnSimpleFillJob(const QeJob* job, void* workspace);
void qeRnAdvancedFillJob(const QeJob* job, void* workspace);
// Workspace a Vis job needs for its fullest emitter.
uint32_t qeRnVisWorkspaceBytes(uint32_t largest);

} // namespace qevo
