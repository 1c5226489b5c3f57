#include "gameplay/weapons/projectiles/ProjectileSounds.h"

#include "audio/SoundCueTable.h"

namespace game {

using namespace qevo;

ProjectileSoundOutput::~ProjectileSoundOutput() = default;

void ProjectileSounds::fill(SoundCueTable* table, const uint32_t* cues)
{
    for (uint32_t slot = 0; slot < kProjectileSoundSlots; ++slot) {
        handles[slot].invalidate();
        if (table != nullptr && cues[slot] != 0)
            handles[slot] = table->getCue(cues[slot]);
    }
}

uint32_t ProjectileSounds::launchSlots(bool localPlayerUser, uint32_t out[2])
{
    uint32_t count = 0;
    if (localPlayerUser)
        out[count++] = kProjectileSoundFire;
    out[count++] = kProjectileSoundLaunch;
    return count;
}

void ProjectileSounds::playLaunch(bool localPlayerUser, const QeVector4& position)
{
    uint32_t slots[2];
    const uint32_t count = launchSlots(localPlayerUser, slots);
    for (uint32_t i = 0; i < count; ++i)
        play(slots[i], position);
}

void ProjectileSounds::play(uint32_t slot, const QeVector4& position)
{
    if (slot >= kProjectileSoundSlots || output == nullptr || !handles[slot].isValid())
        return;
    output->play(slot, handles[slot], position);
    ++played;
}

} // namespace game
