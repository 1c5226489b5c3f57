/*
 * Resolves a projectile's cue indices to event handles and passes the playable ones to an output,
 * normally its own sound object. fill must run before anything can play, because play drops a slot
 * whose handle is invalid. Position updates take the same output, so a running sound follows the
 * projectile.
 */
#include "gameplay/weapons/projectiles/ProjectileSounds.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "audio/SoundCueTable.h"

namespace game {

using namespace qevo;

ProjectileSoundOutput::~ProjectileSoundOutput() = default;

ProjectileSoundObject::~ProjectileSoundObject()
{
    qeSoundReleaseGameObject(&object);
}

void ProjectileSoundObject::play(uint32_t slot, QeSoundEventDescriptionHandle& handle, const QeVector4& position)
{
    (void)slot;
    // The sound object is made only when a first event needs it; if that fails, this event is
    // dropped.
    if (object.isEmpty() && qeSoundCreateGameObject(&object) != QE_OK)
        return;
    // Placed before the event starts, so the sound begins at the projectile.
    moveTo(position);
    object.get()->playEvent(handle);
}

void ProjectileSoundObject::moveTo(const QeVector4& position)
{
    if (object.isEmpty())
        return;
    const float place[4] = {position.x, position.y, position.z, 1.0f};
    object.get()->setPosition(place);
}

void ProjectileSounds::fill(SoundCueTable* table, const uint32_t* cues)
{
    for (uint32_t slot = 0; slot < kProjectileSoundSlots; ++slot) {
        // Cleared first, so a refill leaves no handle from an earlier table.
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
    // Dropped events are not counted either.
    if (slot >= kProjectileSoundSlots || output == nullptr || !handles[slot].isValid())
        return;
    output->play(slot, handles[slot], position);
    ++played;
    if (slotCounts != nullptr)
        ++slotCounts[slot];
}

void ProjectileSounds::updatePosition(const QeVector4& position)
{
    if (output != nullptr)
        output->moveTo(position);
}

} // namespace game
