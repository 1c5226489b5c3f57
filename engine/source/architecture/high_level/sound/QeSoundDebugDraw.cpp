// The sound debug view's entry: the drawer in use and the frame's walk over the managers.
#include "architecture/high_level/sound/QeSoundDebugDraw.h"

#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/QeSoundVirtualVoice.h"

namespace qevo {

const char* const kSoundGameObjectsGroup = "SoundGameObjects";
const char* const kSoundListenersGroup = "SoundListeners";

static QeSoundDebugDrawer* s_drawer = nullptr;

void qeSoundSetDebugDrawer(QeSoundDebugDrawer* drawer)
{
    s_drawer = drawer;
}

QeSoundDebugDrawer* qeSoundGetDebugDrawer()
{
    return s_drawer;
}

void qeSoundDebugRender(uint32_t flags)
{
    if (s_drawer == nullptr)
        return;
    const QeSoundManagers& managers = qeSoundGetManagers();
    // The global mode is ORed in here and each object's own flags later, so a bit set at one level
    // is enough: flags 1 with mode 4 gives 5, positions and minimum distances.
    managers.gameObjects->debugRender(flags | qeSoundGetGlobalMode());
    managers.listeners->debugRender();
}

uint32_t qeSoundVoiceDebugColour(int32_t voiceState, bool isVirtual)
{
    // New: semi-transparent white; active: green; stopping: orange; dead: red.
    static const uint32_t kRealColours[] = {0x80FFFFFFu, 0xFF00FF00u, 0xFF00A5FFu, 0xFF0000FFu};
    // Each colour channel is about half the real one while alpha stays: active 0xFF00FF00 becomes
    // 0xFF008000.
    static const uint32_t kVirtualColours[] = {0x80808080u, 0xFF008000u, 0xFF005280u, 0xFF000080u};
    // The state's number is the index into both tables, so their order must follow the voice
    // states. A number outside new to dead takes the dead colour, which keeps the index in range.
    const uint32_t index = voiceState >= QE_SOUND_VOICE_NEW && voiceState <= QE_SOUND_VOICE_DEAD
                               ? uint32_t(voiceState) : uint32_t(QE_SOUND_VOICE_DEAD);
    return isVirtual ? kVirtualColours[index] : kRealColours[index];
}

} // namespace qevo
