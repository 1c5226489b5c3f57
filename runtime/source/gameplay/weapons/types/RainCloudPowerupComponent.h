// The rain cloud: it forms above its user's kart, rises out of sight, reappears after a delay
// above the race leader (or the second kart when its user leads), drops onto that kart, rains
// on it for a while with its top speed capped, lingers, drifts off and ends. It never touches a
// kart; its one hit is reported when the victim is chosen, and without a kart in the wanted
// place there is no victim and no hit, and the cloud still runs to its end. Update thread.
#pragma once
#include "gameplay/weapons/WeaponPowerupComponent.h"

namespace game {

struct RainCloudTuning;
struct TrapCurve;

enum RainCloudState : int32_t {
    kCloudForming = 0,
    kCloudRising = 1,
    kCloudAwaitingVictim = 2,
    kCloudFalling = 3,
    kCloudRaining = 4,
    kCloudLingering = 5,
    kCloudDissipating = 6,
    kCloudInactive = 7,
};

// The cloud's three effects.
enum RainCloudEffect : uint32_t {
    kCloudEffectIdle = 0x1,       // over the user while it forms and rises
    kCloudEffectIdleVictim = 0x2, // over the victim from its reappearance
    kCloudEffectRain = 0x4,
};

class RainCloudPowerupComponent : public WeaponPowerupComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RainCloud", parent "WeaponPUComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    RainCloudPowerupComponent();

    bool spawnNeedsNoTransform() const override { return true; }
    void update(float timeStep) override;
    void onHit(Kart& victim, PowerupUseRequest* request, const qevo::QeVector4& direction, uint32_t value) override;
    // Places the cloud at once (target, drawn position and orientation), without smoothing.
    void setTransform(const qevo::QeMatrix4& matrix);
    // The victim named by the owner (the weapon-target message).
    void setTargetKart(Kart* kart) { victim = kart; }
    // Among the use's karts, the last whose race position is 1 when the user leads, else 0;
    // null when there is none.
    Kart* chooseVictim() const;

    int32_t cloudState = kCloudInactive;
    float stateTime = 0.0f;
    float formingProgress = 0.0f;
    Kart* victim = nullptr;
    Kart* user = nullptr;
    qevo::QeVector4 targetPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    qevo::QeVector4 smoothedPosition = {0.0f, 0.0f, 0.0f, 1.0f}; // where the cloud is drawn
    qevo::QeVector4 smoothedVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 anchor = {0.0f, 0.0f, 0.0f, 1.0f}; // the kart it hangs over
    qevo::QeVector4 targetRows[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    qevo::QeVector4 currentRows[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    uint32_t effects = 0;          // RainCloudEffect bits running
    uint32_t effectsStopped = 0;   // RainCloudEffect bits the last kill stopped
    uint8_t rainedOnVictim = 0;    // the victim's rained-on flag is ours to clear

protected:
    void onLaunch() override;
    void onKill() override;
    void onReset() override;

private:
    const RainCloudTuning& tuning() const;
    void stepForming(float dt);
    void stepRising(float dt);
    void stepAwaitingVictim(float dt);
    void stepFalling(float dt);
    void stepRaining(float dt);
    void stepLingering(float dt);
    void stepDissipating(float dt);
    void moveSmoothly(float dt);
    void enterState(int32_t state);
    void enterFalling();
    void startRain();
    void capVictimSpeed();
    void clearVictimFlags();
    // Over `kart` at heightAboveKart plus upHeight times the curve's value (no curve: none).
    void hangOver(const Kart* kart, const TrapCurve* curve, float lower, float motionTime);
};

} // namespace game
