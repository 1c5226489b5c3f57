// The sound system's debug drawer over the engine's debug drawing: each shape goes to the
// calling thread's debug-draw context inside its group, and nothing is recorded while the group
// is switched off or the thread has no context.
#pragma once
#include "architecture/high_level/sound/QeSoundDebugDraw.h"

namespace qevo {

class QeSoundModuleDebugDrawer : public QeSoundDebugDrawer {
public:
    void drawBox(const char* group, const float centre[3], float halfSize, uint32_t colour) override;
    void drawSphere(const char* group, const float centre[3], float radius, uint32_t colour) override;
    void drawLine(const char* group, const float from[3], const float to[3], uint32_t colour) override;
};

} // namespace qevo
