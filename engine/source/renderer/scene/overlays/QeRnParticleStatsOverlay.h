// The "togglePFX" particle panel: the particle manager's counts, 15-sample histories of its
// per-frame figures (average, largest and latest), buffer and job-buffer use against their
// limits, and world-space markers at the effects the camera "camera0" sees (at most 100, so the
// debug-draw stream stays bounded). Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/overlays/QeRnOverlayQuads.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeRnParticleManager;
class QeRnSceneManager;
struct QeRnSceneCamera;

class QeRnParticleStatsOverlay {
public:
    static constexpr uint32_t kSamples = 15;
    static constexpr uint32_t kMaxDrawnEffects = 100;

    // The histories, in the order sample fills them.
    enum History : uint32_t {
        SIM_DYING, ADV_DYING, SIM_PARTICLES, ADV_PARTICLES, CREATED, KILLED, VISIBLE_EMITTERS,
        VISIBLE_PARTICLES, PARTICLE_BUFFER, SHARED_BUFFER, VERTEX_BUFFER, INDEX_BUFFER, UPDATE_JOBS,
        KILL_JOBS, SIM_JOBS, NEW_JOBS, VIS_JOBS, FILL_JOBS, HISTORY_COUNT
    };

    QeRnParticleStatsOverlay() = default;
    QeRnParticleStatsOverlay(const QeRnParticleStatsOverlay&) = delete;
    QeRnParticleStatsOverlay& operator=(const QeRnParticleStatsOverlay&) = delete;

    // The panel's background quad comes from `allocator`; 12 when it refuses.
    QEerrno initialise(QeIAllocPool& allocator);
    void release() { quads.release(); }
    void setManager(QeRnParticleManager* particles) { manager = particles; }
    // Finds "camera0" once; true once it is known.
    bool findCamera(const QeRnSceneManager& scenes);
    void setCamera(const QeRnSceneCamera* camera) { cullCamera = camera; }
    bool hasCamera() const { return cullCamera != nullptr; }

    // One sample of the manager's figures; nothing without a manager.
    void sample();
    // The panel (camera index 2) and the markers (camera index 0).
    void drawPanel();
    void drawGeometry();
    // The markers of the effects inside the view-projection into `context`; the number drawn.
    uint32_t drawEffects(class QeDebugDrawContext& context, const struct QeMatrix4& viewProjection);

    // Sum of the 15 samples / 15 (older samples are 0), the largest and the latest.
    uint32_t average(History which) const;
    uint32_t largest(History which) const;
    uint32_t latest(History which) const;
    bool hitRenderLimit() const { return renderLimitHit; }
    // The panel's texts as drawPanel writes them.
    void formatCounts(char* text, uint32_t size) const;
    void formatBuffers(char* text, uint32_t size) const;

    static constexpr float kPanelX = -1.7f;
    static constexpr float kPanelY = 0.6f;

private:
    struct Samples {
        uint32_t values[kSamples];
    };

    QeRnParticleManager* manager = nullptr;
    const QeRnSceneCamera* cullCamera = nullptr;
    // Current counts: effects active and created, simple and advanced emitters active and
    // created, simple and advanced overridden.
    uint32_t counts[8] = {};
    Samples histories[HISTORY_COUNT] = {};
    uint32_t writeIndex = 0; // the next sample's slot, 0-14
    uint32_t written = 0;    // samples taken, at most 15
    uint32_t bufferLimits[4] = {}; // particle, shared, vertex, index
    uint32_t jobBufferLimit = 0;
    bool renderLimitHit = false;
    QeRnOverlayQuads quads;
};

} // namespace qevo
