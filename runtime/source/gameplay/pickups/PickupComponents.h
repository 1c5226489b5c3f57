// The pickups on the track: the pickup base (state, respawn countdown, the button, cylinder and
// star animation, kart detection and the take), the button power-up, floating, time-trial,
// repair and play-modifier kinds, and the fuel pickup of the refuel mode (its rules are
// FuelPickupRules'). Each is a component of a spawnable object; the pickup race system owns
// them. Update thread only.
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/pickups/FuelPickupRules.h"
#include "gameplay/pickups/ObjectSpawner.h"
#include "gameplay/pickups/PickupValues.h"
#include "track_data/TrackPickup.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QeStaticPhysicsComponent;
class QeWorldObjectRecord;
} // namespace qevo

namespace game {

class Kart;
class Player;
class RaceSystemFuel;
class RaceSystemPickup;
class RaceSystemVFXSpawner;

// Where the spawner placed its pickups: positions (x, y, z) by spawn index. Not owned.
struct PickupSpawnList {
    const float (*positions)[3];
    uint32_t count;
};

// One timed phase: the timer runs up to the duration and the fraction with it.
struct PickupPhase {
    // timer := min(timer + dt, duration); the fraction clamped to 0..1 (1 for a duration of 0
    // or less).
    static float advance(float& timer, float dt, float duration);
    static float blend(float start, float target, float fraction) { return start * (1.0f - fraction) + target * fraction; }
};

class TrackSpace;

// A pickup's star: a model object of its own (the spawnable's secondary model, or a team pickup's
// enemy star), the model and its star part's "m_effectColour" and "m_effectAmountStar".
struct PickupStar {
    qevo::QeModelComponent* model = nullptr; // not owned
    qevo::QeModelNodeRef colour, amount;
    // The model and the two values of its part `part`; unbound without the part or a model.
    void bind(qevo::QeModelComponent* starModel, const char* part);
    bool isBound() const { return amount.isValid() || colour.isValid(); }
    void show(float starAmount) const; // "m_effectAmountStar" := (amount, 1, 1, 1)
    void paint(const float rgba[4]) const;
};

// `matrix` moved along its own normalised up axis (second row) by `height`.
void raiseAlongUp(const float matrix[16], float height, float out[16]);

class PickupComponentBase : public qevo::QeGameComponent, public ISpawnable, public TrackPickup {
public:
    ~PickupComponentBase() override;
    static const qevo::QeObjectTypeInfo typeInfo; // "PickupComp", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override; // ISpawnable

    enum State : int32_t { kStateIdle = 0, kStateInactive = 1, kStateAvailable = 2, kStateCollected = 3 };
    // The "PICKUP" message's kind codes.
    enum PickupKind : uint32_t { kPickupPowerup = 1, kPickupTeam = 4, kPickupTimeTrial = 7 };
    static constexpr int32_t kNoColourSlot = 9;

    // The base's error; then the template's "respawnTime" and the object's trigger volume.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // The spawnable, the trigger, the stored positions and the visuals (bindVisuals).
    qevo::QEerrno onActivate() override;

    // Available again: state 2, countdown 0 (the slot spawner's placement).
    virtual void reset();
    // The spawn point's position when the spawn list has the pickup's index, else the pickup's
    // own transform's, else its spawnable object's; false (out untouched) when it has none.
    bool getEffectPosition(float out[3]) const;
    // The pickup effect at the effect position (the power-up kinds' moment before the take).
    void playEffectAtPickup();

    virtual bool canCollect(const Kart&) const { return true; }
    // Takes the pickup for `kart` (the host's and offline checks first).
    virtual void onKartContact(Kart& kart);
    virtual bool releaseKart(Kart&) { return true; }
    virtual void updateAvailable(float dt);
    virtual void updateCollected(float dt);
    virtual void onBeforePickupAction() {}
    virtual void onKartPickupAction() {}
    // The part of the star model that shows the kind's star; null for kinds without a star.
    virtual const char* starPartName() const { return nullptr; }

    // ISpawnable
    bool hasSpawnableObject() const override { return spawnable != nullptr; }
    // Spawned: the stored position, the settled look, available, and listed in the track
    // space's volumes for the computer drivers; finished: off the lists again.
    void onSpawn() override;
    void onPark() override;
    void onFinish() override; // off the lists, and the star forgotten (it leaves with the spawn)
    void update(float dt) override;
    qevo::QEerrno onDeactivate() override;

    // TrackPickup: the kinds the drivers tell apart (the rest by default), available in state 2.
    uint32_t getPickupType() const override { return kOther; }
    bool isPickupAvailable() const override { return state == kStateAvailable; }
    // Into the volumes of the race's track space at the stored position (once), and out of
    // them; nothing without a track space.
    void joinTrackSpace();
    void leaveTrackSpace();
    const TrackSpace* getListingSpace() const { return listedIn; }

    // The trigger's overlaps, handed to offerKarts; nothing without a trigger.
    void detectKarts();
    // The karts among the trigger's overlaps, at most `capacity`; 0 without a trigger.
    uint32_t kartsInside(Kart** out, uint32_t capacity) const;
    // The first kart that passes the checks: a client sends the take to the host, the host and
    // an offline game take it (the take's own checks may still refuse it). True when a kart
    // passed.
    bool offerKarts(Kart* const* karts, uint32_t count);
    // A kart of this machine that may take pickups now (not resetting, not state bit 2).
    static bool isKartEligible(const Kart& kart);
    int32_t getNetworkRole() const;

    int32_t state = kStateIdle;
    int32_t colourSlot = kNoColourSlot;
    float respawnTimer = 0.0f; // the countdown, s
    float respawnTime = 0.0f;  // s
    Kart* collectingKart = nullptr; // not owned
    float registeredPosition[3] = {};
    // The button, cylinder and star animation.
    float buttonDepression = 0.0f, buttonDepressionStart = 0.0f, buttonTimer = 0.0f;
    float emission = 0.0f, emissionStart = 0.0f, cylinderTimer = 0.0f;
    uint32_t activationDone = 0;
    float starAmount = 0.0f, starAmountStart = 0.0f, starTimer = 0.0f;
    int32_t spawnIndex = -1;   // in the slot spawner's list; -1 none
    const PickupSpawnList* spawnList = nullptr; // the slot spawner's; null without one
    RaceSystemPickup* system = nullptr;         // the registering system; not owned
    SpawnableObjectComponent* spawnable = nullptr;    // a sibling; not owned
    qevo::QeStaticPhysicsComponent* trigger = nullptr; // a sibling; not owned
    // The pickup object's model (a sibling; not owned), its "cylinder" and "pickup_button" parts
    // and their effect values: the cylinder's "m_effectColour" and "m_effectAmountCylinder", the
    // button's "g_emissiveScale" and "g_diffuseColour". The floating and team kinds bind their
    // own parts' values into them.
    qevo::QeModelComponent* bodyModel = nullptr;
    int32_t cylinderPart = -1, buttonPart = -1;
    qevo::QeModelNodeRef cylinderColour, cylinderAmount, buttonEmission, buttonColour;
    uint8_t visualsBound = 0; // any of the four bound
    PickupStar star; // the spawnable's secondary model while spawned

    // The spawnable's secondary object as the star, above the pickup by the star height, its
    // kind's star part bound and in the slot's object colour; no star without the object.
    void takeStar();
    // The star amount on the star while the spawnable is not finished; a star faded to 0 is
    // hidden until it shows again (unless the kind decides who sees it).
    void showStar();
    virtual bool hidesFadedStar() const { return true; }
    // The star in the slot's object colour, when bound.
    void paintStar();

    // Both parts found: the four values bound; visuals bound when any was.
    void bindVisuals();
    // The cylinder's amount and the button's emission := (emission, 1, 1, 1), when bound.
    void showEmission();
    // The cylinder and button colours of the pickup's colour slot, when bound.
    void showSlotColours();
    // The "pickup_button" part pushed down by the button depression along its own up axis (the
    // power-up and time-trial kinds' frame); nothing without the part or a posed model.
    void pressButton();

protected:
    TrackSpace* listedIn = nullptr; // the track space whose volumes list it; not owned
    void takeFor(Kart& kart); // the take's steps after the checks
    void applySpawnMatrix();
    void startSettledLook();
    const PickupButtonValues& buttonValues() const;
};

class PowerupPickup : public PickupComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PowerupPickup", parent "PickupComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    PowerupPickup() { colourSlot = 1; }
    uint32_t getPickupType() const override { return kPowerup; }
    const char* starPartName() const override { return "pickup_star"; }
    void onSpawn() override; // respawn time from "pickups.respawn_time.powerup"
    void update(float dt) override; // the base's frame, then the button pressed
    void onBeforePickupAction() override;
    void onKartPickupAction() override; // a power-up for a kart of this machine
};

class FloatingPowerupPickup : public PickupComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "FloatPowerupPic", parent "PickupComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    FloatingPowerupPickup() { colourSlot = 8; }
    uint32_t getPickupType() const override { return kFloatingPowerup; }
    const char* starPartName() const override { return "pickup_star"; }
    // The base's steps, then "m_effectAmountSphere" and "m_effectColour" of its part
    // "pickup_float" into the button's two values.
    qevo::QEerrno onActivate() override;
    // Collected and waiting: state 3, the countdown restarted from the stored time.
    void reset() override;
    void forceCollected();
    void onSpawn() override;
    void onKartContact(Kart& kart) override; // the checks on the host and offline only
    void updateAvailable(float dt) override;
    void updateCollected(float dt) override;
    void onBeforePickupAction() override;
    void onKartPickupAction() override;
    // The height the bob adds: 0 until faded in.
    float bobHeight(const FloatingPickupValues& values, float fraction) const;

    float bobClock = 0.0f;
    float sphereAmount = 0.0f;

private:
    // "m_effectAmountSphere" := (sphere amount, 1, 1, 1), "m_effectColour" := the slot's
    // cylinder colour.
    void showSphere();
};

// A team pickup: dropped behind a kart of a team race, it grows, bobs and lives
// "pickups.team_pickup.life_time" s; its team's viewports see "pickup_float", the others
// "pickup_locked". A team mate who takes it gets a power-up, anyone else is trapped. Taken or
// expired it shrinks away and returns to its pool.
class TeamPickup : public PickupComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TeamPickup", parent "PickupComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    TeamPickup() { colourSlot = 4; }
    ~TeamPickup() override;

    static constexpr float kDropBehind = 3.5f;      // m behind the dropping kart's body
    static constexpr uint32_t kDropSound = 119;     // game sounds
    static constexpr uint32_t kExpirySound = 125;
    static constexpr uint32_t kViewports = 4;

    const char* starPartName() const override { return "pickup_star"; }
    bool hidesFadedStar() const override { return false; } // its viewports decide
    // The base's steps, then its two body parts and their parameters on its model, and its enemy
    // star (a model object of the spawnable's secondary model) with both values (0, 0, 0, 1).
    qevo::QEerrno onActivate() override;
    // The enemy star leaves the world; then the base's steps.
    qevo::QEerrno onDeactivate() override;
    // Both parts and both stars shown everywhere, no team, the drop sound, the life timer full.
    void onSpawn() override;
    // Expired (nobody took it): the expiry sound; then the base's steps.
    void onFinish() override;
    void onKartContact(Kart& kart) override;
    // Grows over the spawn time and bobs; looks for karts only once grown; expires at the end of
    // its life. Nothing while it has no team.
    void updateAvailable(float dt) override;
    // Shrinks over the collect time, then finishes (back to the pool).
    void updateCollected(float dt) override;
    void onKartPickupAction() override;

    // The team (0 none) and which local viewports see which part: a human player on this machine
    // whose team is the pickup's sees "pickup_float" and the star, every other one
    // "pickup_locked" and the enemy star.
    void setTeam(uint32_t team);
    // 3.5 m behind the kart's body, which drops it.
    void dropBehindKart(Kart& kart);
    void clearTeam();
    // The team of a player (its race data's team index + 1; 0 without a team).
    static uint32_t teamOf(const Player* player);

    uint32_t team = 0;
    Kart* droppingKart = nullptr; // not owned
    float localTransform[16] = {};
    float lifeTimer = 0.0f;
    float bobClock = 0.0f;
    float sphereAmount = 0.0f;
    float lockedScale = 1.0f, floatScale = 1.0f; // the float part follows the locked part a frame later
    uint32_t friendlyMask = 0, enemyMask = 0;     // viewports seeing "pickup_float" / "pickup_locked"
    int32_t floatPart = -1, lockedPart = -1;      // on its model; -1 without
    qevo::QeModelComponent* model = nullptr;      // a sibling; not owned
    uint8_t taken = 0;                            // collected by a kart (not expired)
    PickupStar enemyStar;
    qevo::QeWorldObjectRecord* enemyStarObject = nullptr; // made by the spawner system's object maker

protected:
    // Game sound `cue` at the pickup; silent without the game's cue table.
    virtual void playGameSound(uint32_t cue);
    // The karts in its trigger are offered the pickup.
    virtual void lookForKarts() { detectKarts(); }

private:
    void showParts();
    // Both stars at `amount` (with `place`, above the local transform's place by the bob's wave
    // and their heights); the friendly star in the slot's object colour.
    void showStars(float amount, bool place);
    void removeEnemyStar();
    // The parts' values ("m_effectAmountSphere" := (sphere amount, 1, 1, 1), "m_effectColour" :=
    // the slot's button colour) and places: "pickup_locked" at the enemy height, scaled by its
    // scale; while growing, "pickup_float" at the friendly height with the rotation and scale
    // "pickup_locked" had a frame before.
    void showBody(bool growing);
    qevo::QeSoundGameObjectRef sound;
};

class TimeTrialPickup : public PickupComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TimeTrialPickup", parent "PickupComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    TimeTrialPickup() { colourSlot = 7; }
    const char* starPartName() const override { return "pickup_timetrial"; }
    void onSpawn() override;
    void update(float dt) override; // the base's frame, then the button pressed
    void onBeforePickupAction() override;
    void onKartPickupAction() override; // the time-trial kind, forced
};

class RepairPickup : public PickupComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RepairPickup", parent "PickupComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    RepairPickup() { colourSlot = 3; }
    // Left for a damaged kart with no repair running, which it repairs as an auto-repair take
    // does, without jamming it.
    bool canCollect(const Kart& kart) const override;
    void onKartPickupAction() override;
};

class PlayModifierPickup : public PickupComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PlayModPickup", parent "PickupComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    PlayModifierPickup() { colourSlot = 6; }
    const char* starPartName() const override { return "pickup_play"; }
    void onSpawn() override; // countdown 0
    void setFirstSetting(uint32_t value) { settings[0] = value; }
    void setSecondSetting(uint32_t value) { settings[1] = value; }
    uint32_t settings[2] = {};
};

class FuelPickup : public PickupComponentBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "FuelPickup", parent "PickupComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    FuelPickup() { colourSlot = 0; }
    uint32_t getPickupType() const override { return kFuel; }

    // Kart `kartIndex` collects the pickup: the kart's tank gets "fuel.refuel_amount" /
    // "fuel.fuel_tank_capacity" of a tank through `fuel`'s refuelKart (0 for a capacity of 0), the pickup
    // enters state 3 collected, its respawn timer takes "fuel.respawn_time" and effect kind 16
    // is spawned at its place. `fuel` and `effects` may be null. Answers the fraction given.
    float collect(uint32_t kartIndex, const FuelPickupValues& values, RaceSystemFuel* fuel, RaceSystemVFXSpawner* effects);
    // The race system's release for a kart: clears the collected flag; true only in state 3 for
    // the kart that collected it.
    bool release(uint32_t kartIndex);
    bool releaseKart(Kart& kart) override; // release by the kart's index
    // Clears the second marker, then the base's reset; the reappear sound plays.
    void reset() override;
    ~FuelPickup() override;

    // Spawned: its values read, no kart on it, the reappear sound.
    void onSpawn() override;
    // Grows from nothing over "fuel.spawn_time" (at once for 0), then looks for a kart.
    void updateAvailable(float dt) override;
    void onBeforePickupAction() override; // how far it had grown
    // The taker's refuel, the taken sound and effect; the shrink starts from the size it had.
    void onKartPickupAction() override;
    // The taker leaving it is told (a client asks the host); it shrinks over "fuel.despawn_time"
    // (at once for 0), then waits out "fuel.respawn_time", whose countdown does not start while
    // the taker still sits on it, and appears again.
    void updateCollected(float dt) override;
    // Whether the kart is among the trigger's overlaps; never without a trigger.
    virtual bool isKartInside(const Kart& kart);
    // The matrix's scale: the spawn transform's axes times this.
    float getSize() const { return size; }

    FuelPickupValues values = {};

    // The pickup's sound game object (made at its first sound, released with the pickup) and
    // game sounds 222 (reappear) and 223 (taken); a sound without an entry in the game's
    // sound-cue table stays invalid and silent.
    qevo::QeSoundGameObjectRef sound;
    qevo::QeSoundEventDescriptionHandle reappearSound, takenSound;

    bool collected = false;
    uint32_t collector = 12; // the collecting kart's index; 12 none
    float amount = 0.0f;     // the spawn progress
    bool marker = false;     // the second marker reset clears
    uint32_t effectHandle = 0;

private:
    void playSound(qevo::QeSoundEventDescriptionHandle& event);
    void applySize(float scale);
    float grown = 0.0f; // the spawn timer when taken
    float size = 0.0f;
};

// Links the pickup factories ("PowerupPickup", "FloatPowerupPickup", "TimeTrialPickup",
// "RepairPickup", "PlayModPickup", "FuelPickup") into `list` over `pool`, owned by `system`;
// the first error.
qevo::QEerrno registerPickupComponents(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool, RaceSystemPickup* system);

} // namespace game
