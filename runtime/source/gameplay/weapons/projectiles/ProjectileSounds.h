// A projectile's sound events, looked up by cue index in the game's cue table: fire, launch,
// hit, end and (the ricochet's) bounce, played on the projectile's own sound object. Without a
// cue table every handle stays invalid and nothing plays. The fire sound is for a local player's
// shot only; a computer-driven user's projectile plays its launch sound alone. Update thread.
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class SoundCueTable;

enum ProjectileSoundSlot : uint32_t {
    kProjectileSoundFire = 0,
    kProjectileSoundLaunch = 1,
    kProjectileSoundHit = 2,
    kProjectileSoundEnd = 3,
    kProjectileSoundBounce = 4,
    kProjectileSoundSlots = 5,
};

// The ricochet's cues, by slot.
enum RicochetSoundCue : uint32_t {
    kCueRicochetFire = 61,
    kCueRicochetLaunch = 62,
    kCueRicochetHit = 63,
    kCueRicochetEnd = 64,
    kCueRicochetBounce = 65,
};

// The homing projectile's, by slot; it has no bounce sound.
enum HomingSoundCue : uint32_t {
    kCueHomingFire = 66,
    kCueHomingLaunch = 67,
    kCueHomingHit = 68,
    kCueHomingEnd = 69,
};

// Where a played event goes: the game's sound module, or a test's recorder.
class ProjectileSoundOutput {
public:
    virtual ~ProjectileSoundOutput();
    virtual void play(uint32_t slot, qevo::QeSoundEventDescriptionHandle& handle, const qevo::QeVector4& position) = 0;
    virtual void moveTo(const qevo::QeVector4& position) { (void)position; }
};

// The projectile's sound object in the sound module: made at its first sound, kept while the
// projectile goes back to its pool and comes out again, destroyed with the projectile.
class ProjectileSoundObject : public ProjectileSoundOutput {
public:
    ProjectileSoundObject() = default;
    ~ProjectileSoundObject() override;
    ProjectileSoundObject(const ProjectileSoundObject&) = delete;
    ProjectileSoundObject& operator=(const ProjectileSoundObject&) = delete;
    void play(uint32_t slot, qevo::QeSoundEventDescriptionHandle& handle, const qevo::QeVector4& position) override;
    void moveTo(const qevo::QeVector4& position) override;
    const qevo::QeSoundGameObject* get() const { return object.get(); }

private:
    qevo::QeSoundGameObjectRef object; // its address is the sound module's owner word
};

class ProjectileSounds {
public:
    // Fills the handles from the cue table by index (`cues` has kProjectileSoundSlots entries,
    // 0 for a slot the kind does not have); a null table leaves them invalid.
    void fill(SoundCueTable* table, const uint32_t* cues);
    // A test's output instead of the sound object; null: silent.
    void setOutput(ProjectileSoundOutput* out) { output = out; }
    // Counts each played event in `perSlot[slot]` as well (kProjectileSoundSlots entries; not
    // owned; null: not counted).
    void countInto(uint32_t* perSlot) { slotCounts = perSlot; }
    // The slots a launch plays, in order: fire (local player only), then launch; how many.
    static uint32_t launchSlots(bool localPlayerUser, uint32_t out[2]);
    void playLaunch(bool localPlayerUser, const qevo::QeVector4& position);
    // Plays the slot when its handle is valid and there is an output.
    void play(uint32_t slot, const qevo::QeVector4& position);
    // The flying projectile's place, for the sounds it is playing.
    void updatePosition(const qevo::QeVector4& position);
    uint32_t getPlayed() const { return played; }
    const ProjectileSoundObject& getSoundObject() const { return soundObject; }

private:
    qevo::QeSoundEventDescriptionHandle handles[kProjectileSoundSlots];
    ProjectileSoundObject soundObject;
    ProjectileSoundOutput* output = &soundObject; // a test's is not owned; null: silent
    uint32_t* slotCounts = nullptr;
    uint32_t played = 0;                     // events handed to the output
};

} // namespace game
