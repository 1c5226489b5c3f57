// A hat on the track: it sits on the ground until a kart drives into it, flies onto that kart and
// rides on it until its worn time runs out or the kart is knocked, when it is thrown to a spot
// beside the kart. Taking, throwing off and removing a hat are decided by the host (or an offline
// game) through the pickup race system; the hat itself only moves and asks. Update thread only.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/pickups/ObjectSpawner.h"
#include "gameplay/race/HatValues.h"
#include "kart/component/KartBehaviour.h"
#include "track_data/TrackRaceTargets.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
} // namespace qevo

namespace game {

class Kart;
class RaceSystemPickup;

// The record of "HATRECEIVED": a kart took, dropped or was knocked out of a hat.
struct HatReceivedMessage {
    GameMessageHeader header;
    Kart* kart;    // the wearer
    Kart* other;   // the attacker of a throw-off; null otherwise
    uint8_t taken; // 1 when the kart took the hat
    uint8_t thrown;
};

// In the game a hat is a spawnable object of the hat spawner: spawned at a hat spawn point it
// lies on the ground until taken, and once out of play it goes back to its spawner to be placed
// again.
// A hat on the ground is listed in the race track's hat list for the computer drivers.
class HatComponent : public qevo::QeGameComponent, public KartHatLink, public ISpawnable, public TrackHat {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Hat", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override; // ISpawnable
    // Takes its spawnable sibling, when it has one.
    qevo::QEerrno onActivate() override;
    // Leaves the pickup system's table of hats (and its wearer).
    qevo::QEerrno onDeactivate() override;

    // ISpawnable: spawned, the hat lies at the spawn transform until taken, its network id the
    // spawn's sequence number (alike on every machine); parked, it is out of play.
    bool hasSpawnableObject() const override { return spawnable != nullptr; }
    void onSpawn() override;
    void onPark() override;
    void onFinish() override {}

    enum State : uint32_t {
        kNone = 0, kFlying = 1, kWorn = 2, kThrownOff = 3, kOnGround = 4, kNotInPlay = 5,
    };

    // The hat enters play at `transform`, on the ground for `groundTime` s (0: until taken), and
    // joins the pickup system's table of hats.
    void spawnAt(const qevo::QeMatrix4& transform, float groundTime);
    // Out of play, no wearer (the object stays where it is).
    void despawn();
    // One frame of the state's step; then the world object takes the hat's transform.
    void update(float dt) override;

    // The host's decision that `kart` takes the hat: it flies onto the kart for `attachedTime` s
    // of wear, the kart carries it and "HATRECEIVED" says so. False when the hat is not on the
    // ground or the kart already carries a hat.
    bool take(Kart& kart, float attachedTime);
    // Thrown off towards `target`, crediting `attacker` (may be null); false without a wearer.
    bool throwOff(Kart* attacker, const qevo::QeMatrix4& target);
    // The wearer lets go ("HATRECEIVED" with no other kart, both bytes 0) and the hat leaves
    // play; false without a wearer.
    bool drop();
    void releaseFromKart() override { drop(); }

    // The seat on the wearer: the kart's transform applied to the offset (the bottle offset while
    // a bottle rocket carries the kart), the kart's orientation.
    qevo::QeMatrix4 seatOn(const Kart& kart) const;

    uint32_t objectId = 0;          // the hat's network id, given by the pickup system
    RaceSystemPickup* system = nullptr; // the owner; not owned
    SpawnableObjectComponent* spawnable = nullptr; // a sibling; not owned; null outside a spawner
    uint32_t state = kNotInPlay;
    Kart* wearer = nullptr;         // the kart that wears or last wore it; not owned
    float timer = 0.0f;             // s left on the ground or worn
    uint8_t groundTimed = 0;        // the time on the ground runs out (a thrown hat); else until taken
    float transitionTimer = 0.0f;   // s into the current flight
    float scale = 1.0f;
    qevo::QeRandom random;          // the landing spots; seeded from the race seed
    qevo::QeMatrix4 transform{};    // where the hat is now
    qevo::QeMatrix4 startTransform{};
    qevo::QeMatrix4 targetTransform{};

private:
    void updateFlying(float dt, const HatValues& values);
    bool updateWorn(const HatValues& values);
    void updateThrownOff(float dt, const HatValues& values);
    bool updateOnGround(const HatValues& values);
    void sendReceived(Kart& kart, Kart* other, uint8_t taken, uint8_t thrown);
    void leaveWearer();
    void leavePlay();
    void returnToSpawner();
    void placeObject();
    void listOnGround();
};

// Links the "Hat" factory into `list` over `pool`, its hats owned by `system`; the add's result.
qevo::QEerrno registerHatComponent(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                   RaceSystemPickup* system);

} // namespace game
