// The physics module's debug renderer: draws the world's shapes near the camera while physics
// debug rendering is on. Only the settings and the switch are kept so far; the drawing itself
// comes with the world's debug drawing.
#pragma once
#include <cstdint>

namespace qevo {

class QePhysicsWorld;

class alignas(16) QePhysicsDebugRenderer {
public:
    // drawDistance, quadTreeDrawDistance: m from the camera; groupMask: bit n draws group n.
    void initialise(QePhysicsWorld* world, float drawDistance, float quadTreeDrawDistance, uint32_t groupMask);
    void draw();
    void setEnabled(bool on) { enabled = on; }

    QePhysicsWorld* getWorld() const { return world; }
    float getDrawDistance() const { return drawDistance; }
    float getQuadTreeDrawDistance() const { return quadTreeDrawDistance; }
    uint32_t getGroupMask() const { return groupMask; }
    bool isEnabled() const { return enabled; }
    uint32_t getDrawCount() const { return drawCount; }

private:
    QePhysicsWorld* world = nullptr; // not owned
    float drawDistance = 0.0f;
    float quadTreeDrawDistance = 0.0f;
    uint32_t groupMask = 0;
    uint32_t drawCount = 0; // frames drawn
    bool enabled = false;
};

} // namespace qevo
