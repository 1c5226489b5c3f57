// The debug-draw module ("DebugDraw"), the renderer's debug-draw hooks and the debug line lists
// that game code fills for debug drawing.
#pragma once
#include "engine/systems/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeIAllocPool;
struct QeVector4;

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

// Renderer hooks of debug drawing: the calling thread's context marks a frame start, and ends
// its frame (which swaps its halves for playback).
void qeDebugDrawBeginFrame();
void qeDebugDrawRenderFrame();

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
