// The physics module's debug renderer: while "pdr" has it on, the module's update lets it draw
// the world (QePhysicsDebugDraw) under the debug-draw group "physics", measured from the last
// camera view handed to it. Its options are exposed to tools as "Physics Debug Draw"; the
// exposure manager writes them under its own lock and draw reads them without one (single
// bytes and floats). Everything else runs on the update thread.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"
#include "physics/world/debug/QePhysicsDebugDraw.h"

namespace qevo {

class QePhysicsWorld;

class alignas(16) QePhysicsDebugRenderer {
public:
    static constexpr uint32_t GROUP_COUNT = 32;
    static constexpr uint32_t EXPOSED_GROUPS = 30; // groups 30 and 31 get no toggle

    QePhysicsDebugRenderer();
    // Unregisters the exposed instance and detaches the drawing (its view objects go back to the
    // world, which must still exist).
    ~QePhysicsDebugRenderer();
    QePhysicsDebugRenderer(const QePhysicsDebugRenderer&) = delete;
    QePhysicsDebugRenderer& operator=(const QePhysicsDebugRenderer&) = delete;

    // Distances in m from the camera, clamped to 0..250 and 0..100; bit n of groupMask shows
    // group n. Attaches the drawing to the world and exposes the options. 0.
    QEerrno initialise(QePhysicsWorld* world, float drawDistance, float quadTreeDrawDistance, uint32_t groupMask);
    // Nothing before a camera view or while the group "physics" is disabled; without a world
    // only the empty group is recorded.
    void draw();
    void setEnabled(bool on) { drawing.setEnabled(on); }
    // The camera of this frame: its position (x, y, z land in the view matrix's last row) and
    // its world matrix, which marks that a view has been handed.
    void setViewPosition(const QeVector4& position);
    void setViewMatrix(const QeMatrix4& matrix);

    QePhysicsWorld* getWorld() const { return world; }
    float getDrawDistance() const { return drawDistance; }
    float getQuadTreeDrawDistance() const { return quadTreeDrawDistance; }
    uint32_t getGroupMask() const; // from the group toggles
    bool isEnabled() const { return drawing.isEnabled(); }
    bool hasView() const { return viewSet; }
    const QePhysicsDebugDraw& getDrawing() const { return drawing; }

    QePhysicsDebugDrawOptions options; // handed to the drawing before each draw
    uint8_t groupFlags[GROUP_COUNT];   // one per collision group 0-31

private:
    // Hands the drawing the view matrix as its camera.
    class ViewProvider : public QePhysicsDebugCamera {
    public:
        explicit ViewProvider(const QeMatrix4* view) : view(view) {}
        void getWorldMatrix(QeMatrix4* out) const override { *out = *view; }

    private:
        const QeMatrix4* view;
    };
    void expose(float unclampedDistance, float unclampedQuadTreeDistance);

    QePhysicsWorld* world;
    bool viewSet;
    QeVector4 viewPosition;
    QeMatrix4 cameraMatrix;
    float drawDistance;
    float quadTreeDrawDistance;
    QePhysicsDebugDraw drawing;
    QeMatrix4 viewMatrix; // identity rotation; the last row is the view position
    ViewProvider viewProvider;
};

} // namespace qevo
