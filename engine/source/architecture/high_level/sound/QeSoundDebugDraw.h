// The sound system's debug view: game objects as boxes, their clips' voices as points with their
// distance spheres, listeners as axes. The sound library sits below the renderer, so it draws
// through a drawer the sound module gives it over the engine's debug drawing; without one
// nothing is drawn. Update thread only.
#pragma once
#include <cstdint>

namespace qevo {

// Debug-draw groups of the sound system.
extern const char* const kSoundGameObjectsGroup; // "SoundGameObjects"
extern const char* const kSoundListenersGroup;   // "SoundListeners"

// Bits of the debug-rendering flags (the global mode, a game object's, a description's).
enum QeSoundDebugFlag : uint32_t {
    QE_SOUND_DEBUG_POSITION = 1u << 0,     // game objects' boxes, voices' positions
    QE_SOUND_DEBUG_MIN_DISTANCE = 1u << 2, // green sphere
    QE_SOUND_DEBUG_MAX_DISTANCE = 1u << 3, // red sphere
    QE_SOUND_DEBUG_RADIUS = 1u << 4,       // blue sphere
};

// Colours are 0xAABBGGRR (red in the lowest byte), as the engine's debug drawing takes them.
class QeSoundDebugDrawer {
public:
    virtual ~QeSoundDebugDrawer() = default;
    // An axis-aligned box of half-size `halfSize` around `centre`.
    virtual void drawBox(const char* group, const float centre[3], float halfSize, uint32_t colour) = 0;
    virtual void drawSphere(const char* group, const float centre[3], float radius, uint32_t colour) = 0;
    virtual void drawLine(const char* group, const float from[3], const float to[3], uint32_t colour) = 0;
};

// Not owned; null stops drawing. The caller keeps it alive until it is replaced.
void qeSoundSetDebugDrawer(QeSoundDebugDrawer* drawer);
QeSoundDebugDrawer* qeSoundGetDebugDrawer();

// One frame of the debug view: every game object with `flags` | the global mode | its own
// flags, then every listener whose debug rendering is on. Nothing without a drawer.
void qeSoundDebugRender(uint32_t flags);

// The colour of a voice's position: by its state and whether it is virtual (darker halves).
uint32_t qeSoundVoiceDebugColour(int32_t voiceState, bool isVirtual);

} // namespace qevo
