// The debug-draw module ("DebugDraw"), the renderer's debug-draw hooks and the debug line lists
// that game code fills for debug drawing.
#pragma once
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeGfxContext;
class QeIAllocPool;
struct QeVector4;
struct QeMatrix4;

// The debug-draw module ("DebugDraw"): the debug-draw slot of the module list.
class QeDebugDrawModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "DebugDraw", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;
    void setPool(QeIAllocPool* newPool) { pool = newPool; } // ("APPLICATION", "IXO_APPLICATION")
    // Finds "Application" (22 when missing) and "CoreRenderer" (kept when it exists).
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    QEerrno initialise() override; // 14 without a pool

private:
    QeApplicationServices* application = nullptr;
    QeModule* coreRenderer = nullptr;
    QeIAllocPool* pool = nullptr;
};

// Type record only: no module of this class is made.
struct QeDebugViewStreamingModule {
    static const QeObjectTypeInfo typeInfo; // "DebugViewStream", parent "Module"
};

// Renderer hooks of debug drawing, render task only. Begin: the playback buffers flip and the
// calling thread's context marks a frame start. Render: that context ends its frame and every
// context is played back. Submit: the played-back batches into `context` (see
// QeDebugDraw::submit); `inScene` dims them as the scene pass wants.
void qeDebugDrawBeginFrame();
void qeDebugDrawRenderFrame();
void qeDebugDrawSubmit(QeGfxContext* context, uint32_t cameraIndex, const QeMatrix4* matrix, bool inScene);

// Helpers for game code that collects debug lines.
struct QeDebugLineList {
    QeVector4* points;
    uint32_t capacity; // points
    uint32_t count;
    void addLine(const QeVector4& start, const QeVector4& end); // both points, or none when full
};
struct QeDebugPointList {
    QeVector4* points;
    uint32_t count;
    void translate(const QeVector4& offset); // x, y, z moved; w set to 0
};

} // namespace qevo
