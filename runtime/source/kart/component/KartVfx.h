// The kart's effect set: every particle effect and screen effect a kart shows, on the kart
// module's particle-effect table. A 64-bit mask that other systems set bit by bit switches the
// racing-line flames, damage sparks, ECM, confetti and burnout; one-shot effects are restarted
// directly. The desired mask is applied once per frame while the kart is visible and recorded as
// applied even while it is hidden, so a kart that shows again restarts everything its mask
// names. Effect names and attach points are game values ("kart_vfx."); handles are set up on
// the first update after initialise. Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameMessageBus.h"
#include "kart/component/ParticleEffectTable.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeWorldObjectRecord;
} // namespace qevo

namespace game {

class AttachedEffect;
class AttachmentHelper;
class ParticleEffectHolder;
class KartModelSpawner;
class Kart;
class KickUpSubSystem;
struct KickUpFX;
struct BoostAppliedMessage;

class KartVfx {
public:
    // Bit numbers of the effect mask; kNoBit and above are never set.
    enum EffectBit : uint32_t {
        eRibbonFirst = 0, // 0-6: racing-line set 0-6 ribbons
        eFlameFirst = 8,  // 8-14: one-shot flames
        eLoopFirst = 16,  // 16-22: loop flames
        eLightDamageSparks = 29,
        eHeavyDamageSparks = 30,
        eEcm = 33,
        eEcmAttacker = 34,
        eConfettiSwarm = 36,
        eStartLineBurnout = 37,
        kNoBit = 44,
    };
    // Bits 29 to 32 still follow the mask while full detail is off.
    static constexpr uint64_t kReducedDetailBits = uint64_t(0xF) << 29;

    // The single effects, each on package 0.
    enum Single : uint32_t {
        eLightSparks,
        eHeavySparks,
        eNoseDebris,
        eEngineDebris,
        eLeftDebris,
        eRightDebris,
        eEcmEffect,
        eDustBurst,
        eBottleRocketPress,
        eBubbleBurstRed,
        eBubbleBurstBlue,
        eBubbleBurstPurple,
        eEcmAttackerEffect,
        eConfettiSwarmEffect,
        eBurnout,
        eTeleportDematerialise,
        eTeleportMaterialise,
        eTeleportCharge, // while the teleport powers up
        ePickupSwirl,
        eKartCollision,
        eConfettiScreen,
        eBoostScreen,
        eStaticScreen, // local players only
        kSingleCount
    };
    // Racing-line sets: 0 short, 1 short (second), 2 medium, 3 medium (second), 4 long, 5 long
    // (second), 6 DRS.
    static constexpr uint32_t kRacingLineSets = 7;
    static constexpr uint32_t kBoostBits = 6; // two ribbons, a spare, two one-shot flames, one loop
    static constexpr uint32_t kTimedEffects = 10;
    static constexpr uint32_t kViewports = 4;
    enum Flag : uint32_t { eWet = 0x1, eBoostEffectsOn = 0x2 };
    enum Debris : uint32_t { eDebrisNose, eDebrisLeft, eDebrisRight, eDebrisEngine };
    static constexpr uint32_t kNoBurst = 0xffffffffu;
    static constexpr uint32_t kAttachedObjects = 16; // ribbons spawned for the kart
    static constexpr const char* kRibbonTemplate = "RibbonEffect";
    static constexpr uint8_t kNoScreenSpeedBand = 3; // at or below the class's lowest threshold

    // The four wheels' kick-up (0 front left, 1 front right, 2 rear right, 3 rear left); only the
    // rear ones ever get a record. The effect object is spawned on the first record and kept in
    // the kart's effect holder.
    static constexpr uint32_t kWheels = 4;
    struct KickUpWheel {
        AttachedEffect* effect = nullptr; // the holder's record; null until the first record
        const KickUpFX* record = nullptr;
        uint32_t lastSurface = 0;
        uint32_t generation = 0; // of the system's records when `record` was chosen
    };

    struct TimedEffect {
        ParticleEffectHandle handle; // a copy of the owner's
        qevo::QeVector4 offset;      // from the kart body, in body space
        float remaining = 0.0f;      // s
        uint8_t active = 0;
    };

    KartVfx() = default;
    ~KartVfx(); // releases the kick-up, resets every handle and ends the subscriptions
    KartVfx(const KartVfx&) = delete;
    KartVfx& operator=(const KartVfx&) = delete;

    // Stores the kart, the table (shared by all karts; may be null: no effects) and the kart's
    // attachment helper, binds the "kart_vfx." names and subscribes to "WETWEATHERSTART" and
    // "BOOSTAPPLIED". Without a helper the thread's error is 88 and the rest is left undone.
    qevo::QEerrno initialise(Kart& owner, ParticleEffectTable* effectTable, AttachmentHelper* attachment);
    // The frame's step; `volumeKind` is the kart's current track-space volume kind.
    void update(float dt, int32_t volumeKind);
    // Effects follow the kart's shown flag; with full detail off only damage sparks follow the mask.
    void setVisibility(bool visible, bool fullDetail);
    // Starts the effects of newly set bits, then stops those of cleared bits, lowest first; the
    // caller records `mask` as applied.
    void applyEffectMask(uint64_t mask);
    // "BOOSTAPPLIED": the effects of the boost's kind replace the previous boost's.
    void onBoostApplied(const BoostAppliedMessage& message);
    void onWetWeatherStart() { flags |= eWet; }
    // A ParticleEffectHandle on the kart's table and helper; a null point name: not attached.
    ParticleEffectHandle makeHandle(const char* effectName, const char* attachPointName, uint32_t package) const;

    void setEffectBit(uint32_t bit, bool on)
    {
        if (bit < kNoBit)
            desiredMask = on ? (desiredMask | (uint64_t(1) << bit)) : (desiredMask & ~(uint64_t(1) << bit));
    }
    bool hasEffectBit(uint32_t bit) const { return bit < 64 && (desiredMask >> bit & 1u) != 0; }
    void setDrsActive(bool on);

    // One-shot effects. Restart: release without keeping the slot, then acquire.
    void restartSingle(Single which, bool keep = false);
    void stopSingle(Single which); // release without keeping the slot
    // The damage animation's debris bursts and the bubble burst (variant 0-2) are recorded here
    // and played by the next update.
    void restartDebris(Debris which) { debrisRestarts |= 1u << which; }
    void startBubbleBurst(uint32_t variant) { pendingBurst = variant; }
    void playDustBurst();
    void restartPickupSwirl();
    void playKartCollision(const qevo::QeMatrix4& contact);
    // Follows the kart body at the named point plus `offset` for `duration` s; the eleventh
    // running effect replaces entry 0.
    void attachTimedEffect(const ParticleEffectHandle& handle, const char* attachPointName, float duration,
                           const qevo::QeMatrix4& offset);

    // A "RibbonEffect" object of the template `ribbonName`, spawned through the game's model
    // spawner and hung at the named point; the kart keeps it until despawnRibbon or
    // releaseRibbons. Null when it cannot be spawned (no spawner, no helper, 16 already kept).
    qevo::QeWorldObjectRecord* spawnRibbon(const char* ribbonName, const char* attachPointName);
    // Detaches and despawns a ribbon the kart keeps; false when it keeps no such object.
    bool despawnRibbon(qevo::QeWorldObjectRecord* object);
    // Every kept ribbon, while the world still holds them (the kart's release).
    void releaseRibbons();
    qevo::QeWorldObjectRecord* getRibbon(uint32_t set) const { return set < kRacingLineSets ? ribbons[set] : nullptr; }
    uint32_t getAttachedCount() const { return attachedCount; }

    // Kick-up. The rear wheel's surface id of this frame: 0 off the ground or without a surface;
    // "RAIN" while wet, uncovered and rained on; else its physics material's code.
    uint32_t rearWheelSurface(uint32_t wheel, int32_t volumeKind);
    // A new surface (or the system's override switching, or its records rebuilt) chooses the
    // wheel's record again; then its remaps are posted from the kart's speed and skid.
    void updateKickUpWheel(uint32_t surfaceId, KickUpWheel& wheel, uint32_t wheelIndex, int32_t volumeKind);
    // Stops the wheel's effect and plays `record`'s (none: stays stopped), spawning the object
    // at the wheel's attachment point the first time.
    void setKickUpRecord(KickUpWheel& wheel, uint32_t wheelIndex, const KickUpFX* record);
    // Stops the four wheel effects, then the holder detaches and despawns every effect it keeps
    // and goes, while the world still holds the objects. A later kick-up makes a new holder.
    void releaseKickUp();
    const KickUpWheel& kickUpWheel(uint32_t wheel) const { return kickUp[wheel]; }
    // The effects the kart hangs at its own points (its wheels' kick-up); null until the first
    // is spawned. From the kart module's kart pool, through the game's effect spawner.
    ParticleEffectHolder* getEffectHolder() const { return effectHolder; }

    // Screen effects of a local player's viewport.
    void startBoostScreenEffect();
    void startConfettiScreenEffect();
    void releaseBoostScreenEffect();
    void releaseConfettiScreenEffect();

    ParticleEffectHandle& single(Single which) { return singles[which]; }
    ParticleEffectHandle& flame(uint32_t set) { return flames[set]; }
    ParticleEffectHandle& loopFlame(uint32_t set) { return loops[set]; }
    const TimedEffect& timedEffect(uint32_t i) const { return timed[i]; }
    uint64_t getAppliedMask() const { return appliedMask; }
    const uint32_t* getBoostBits() const { return boostBits; }
    bool isSetUp() const { return setUpDone != 0; }
    AttachmentHelper* getAttachmentHelper() const { return helper; }

    uint64_t desiredMask = 0;
    uint64_t appliedMask = 0;
    uint32_t debrisRestarts = 0; // bit per Debris; the update plays and clears them
    uint32_t pendingBurst = kNoBurst;
    int32_t skidMarkStyle = 0; // the style the kart's skid trails are requested with
    uint8_t shown = 1;         // visible
    uint8_t near = 1;          // full detail
    uint8_t drsActive = 0;
    uint8_t boostScreenEffect = 0;
    uint8_t confettiScreenEffect = 0;
    uint8_t screenSpeedEffect = 0;
    uint8_t screenSpeedBand = kNoScreenSpeedBand; // 0-2 above the class's first, second, third threshold
    float screenSpeedAlpha = 0.0f;                // the band's curve over its span
    uint32_t flags = 0; // Flag
    float pickupSwirlTimer = -1.0f;
    float speed = 0.0f;
    float speedChange = 0.0f;
    qevo::QeVector4 lastCameraPosition = {};

private:
    void onWetWeatherMessage(const GameMessageHeader* record);
    void onBoostAppliedMessage(const GameMessageHeader* record);
    void setUpHandles();
    void setUpRacingLineSets(uint32_t kartIndex);
    void setUpSingles();
    void updateTimedEffects(float dt);
    void updateSpeed();
    void feedViewportCamera(float dt);
    void updatePickupSwirl(float dt);
    void endBoostEffects();
    void playRequestedBursts();
    void applyDesiredMask();
    static void bindScreenSpeedValues();
    // The boost screen effect's alpha from the kart's speed band, while the speed effect is on.
    void updateScreenSpeedEffect();
    void startBit(uint32_t bit);
    void stopBit(uint32_t bit);
    void releaseHandles();
    int32_t viewportIndex() const; // the player's local viewport, -1 without one
    bool getBodyMatrix(qevo::QeMatrix4* out) const;
    void setRibbon(uint32_t set, bool on); // starts or stops the set's ribbon, when it has one
    void updateKickUp(int32_t volumeKind);
    ParticleEffectHolder* holdEffects(); // the holder, made on first need; null without pool or spawner
    const KickUpFX* chooseKickUpRecord(const KickUpSubSystem& system, uint32_t surfaceId, uint32_t wheelIndex) const;

    struct AttachedObject {
        qevo::QeWorldObjectRecord* object;
        KartModelSpawner* spawner; // that made it
    };

    Kart* kart = nullptr;
    ParticleEffectTable* table = nullptr;
    AttachmentHelper* helper = nullptr;
    ParticleEffectHandle flames[kRacingLineSets];
    ParticleEffectHandle loops[kRacingLineSets];
    ParticleEffectHandle singles[kSingleCount];
    TimedEffect timed[kTimedEffects];
    KickUpWheel kickUp[kWheels];
    ParticleEffectHolder* effectHolder = nullptr; // owned, from holderPool
    qevo::QeIAllocPool* holderPool = nullptr;
    qevo::QeWorldObjectRecord* ribbons[kRacingLineSets] = {}; // one of `attached` or null
    AttachedObject attached[kAttachedObjects] = {};
    uint32_t attachedCount = 0;
    uint32_t boostBits[kBoostBits] = {kNoBit, kNoBit, kNoBit, kNoBit, kNoBit, kNoBit};
    uint8_t setUpDone = 0;
    uint8_t cameraFed = 0;
    MessageSubscription wetWeather;
    MessageSubscription boostApplied;
};

} // namespace game
