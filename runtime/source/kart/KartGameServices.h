// What the kart library needs of the game module above it, as an interface the kart library owns:
// the game module's adapter implements it, tests give a double. Every default answers "nothing
// there" (null, 0, no effect), so a kart keeps working with parts of the game missing. Update
// thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeComponentFactory;
class QeIAllocPool;
class QePhysicsWorld;
} // namespace qevo

namespace game {

class Kart;
class KartModule;
class Player;

// One viewport's camera as the visibility pre-pass reads it.
struct KartViewCamera {
    qevo::QeVector4 position;
    qevo::QeQuaternion orientation; // the camera looks down its -Z axis, +Y up
    float verticalFov;              // radians
    float aspect;                   // width / height
    float nearClip;
    float farClip;
};

class KartGameServices {
public:
    virtual ~KartGameServices();

    virtual KartModule* getKartModule();
    virtual qevo::QePhysicsWorld* getPhysicsWorld();

    // The player in slot 0-11; null for an empty slot or one outside the range.
    virtual Player* getPlayerSlot(uint32_t slot);

    // The game module's object registry, keyed by the kart's 16-byte instance identity.
    virtual void registerObject(const uint8_t* instanceId, Kart* kart);
    virtual void unregisterObject(const uint8_t* instanceId);

    // Sends a message on the game bus at once: `record` starts with the 8-byte bus header, which
    // is filled here; `size` counts it.
    virtual void sendMessage(void* record, const char* name, uint32_t size);

    // The race mode 0-8 of the race set up (8 Time Trial); 0 without one.
    virtual uint32_t getRaceMode();
    // The pickup race system's power-ups-in-play byte: set at every race initialise, cleared when
    // the enabled power-ups' weights sum to 0 or less.
    virtual bool arePowerupsInPlay();

    // Viewports of the viewport manager for the visibility pre-pass.
    virtual uint32_t getViewCount();
    virtual bool getViewCamera(uint32_t index, KartViewCamera* out); // false: none at index

    // Adds a component factory to the game-object builder's list, bound to `pool`. 22 (no list)
    // by default.
    virtual qevo::QEerrno registerComponentFactory(qevo::QeComponentFactory& factory, qevo::QeIAllocPool& pool);

    // The game module's frame counter (animation throttles alternate on it); 0 by default.
    virtual uint32_t getFrameCounter();
};

} // namespace game
