// Frame submission: main scenes' sorted items spread over the deferred contexts by estimated
// cost, cut into chunks that draw jobs record in parallel (each on its own deferred context) or
// that the render thread draws itself (serial submission), and the render-thread side that
// executes the recorded chunks in scene order with the callback scenes between them.
#pragma once
#include "base/core/maths/QeVector.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeDebugDraw;
class QeGfxContext;
class QeGfxDX11;
class QeGfxDeferredContext;
class QeGfxRenderTargetSetup;
struct QeJob;
struct QeRnScene;
struct QeRnSceneWork;
struct QeRnTextureBinding;
struct QeRnVisibleItem;

// One chunk of a scene's sorted items; written by the render thread before its job starts.
struct QeRnDrawJobParams {
    uint32_t sceneIndex;                  // among all scenes of the frame
    QeGfxContext* context;                // the context to draw on
    QeGfxDeferredContext* deferred;       // null: drawn on the immediate context
    QeGfxRenderTargetSetup* targetSetup;
    uint32_t passCount;
    const QeRnVisibleItem* items;
    uint32_t itemCount;
    QeRnTextureBinding* const* resourceTable; // the scene's scope's symbol row
    uint32_t resourceCount;
    std::atomic<uint32_t>* drawMicroseconds;  // the scene's work record
    const uint8_t* sceneBuffer;
    uint32_t sceneBufferBytes;
    const uint8_t* drawCalls;             // the scene's draw-call buffer; items hold offsets into it
    uint32_t drawCallBytes;
    QeRnScene* scene;
};

struct QeRnChunkRecord {
    QeMatrix4 viewProjection;
    uint32_t passBits[4];
    uint32_t sceneIndex;
    QeRnScene* scene;
    QeGfxDeferredContext* deferred;
};

struct QeRnSubmitState {
    QeGfxDX11* device;
    QeDebugDraw* debugDraw;   // its world layers close each captured scene; null: none this frame
    QeMatrix4 captured;
    bool capturedFlag;
    uint32_t passMask;        // the bits of "main" and "FEKartDriver"
    bool sceneOpen;
    int32_t currentIndex;     // -1 before the first scene
    QeRnScene* current;
    QeRnSceneWork* allWork;   // every scene of the frame, in list order
    uint32_t sceneCount;
    bool firstSubmission;
};

// Spreads `contextCount` deferred contexts over the main scenes (work records with a view):
// one each when there are enough, then, in parallel submission, spare ones one at a time to the
// scene with the highest cost per context while each of its contexts keeps `minimumPerContext`
// items. Fills the distribution fields of the work records.
void qeRnDistributeContexts(QeRnSceneWork* mainWork, uint32_t mainCount, uint32_t contextCount,
                            uint32_t minimumPerContext, bool parallel);

// Draws one chunk: the scene buffer with a fresh cache, then each item's commands with a cache
// kept across the chunk and a 1,024-byte object-constant area; a deferred context is begun on
// the scene's set-up and finished.
void qeRnDrawChunk(const QeRnDrawJobParams& params);
// Job function: binding 0 is the QeRnDrawJobParams; adds its time to the scene's draw time.
void qeRnDrawJob(const QeJob* job, void* workspace);
// Render thread, in scene order: opens a new scene (its targets bound and cleared) and executes
// the chunk's deferred context.
void qeRnSubmitChunk(QeRnSubmitState& state, const QeRnChunkRecord& chunk, const QeRnDrawJobParams& params);
// Closes the open scene (the frame's world-space debug drawing through the captured
// view-projection when the scene was captured, resolve, end of its set-up when final or asked
// for) and runs the callback scenes up to `upTo`.
void qeRnFinishScene(QeRnSubmitState& state, uint32_t upTo, bool final);

} // namespace qevo
