// Static: jams every opponent of the user for a while. A jammed kart loses its held power-up and
// cannot fire until the effect ends; team-mates, karts whose player is immune to it (handling
// modifier 15) and karts that cannot be hit are left alone. Update thread only.
#pragma once
#include "base/core/containers/QeArray.h"
#include "gameplay/powerups/PowerupType.h"

#include <cstdint>

namespace game {

class PowerupTypeEcm : public PowerupType {
public:
    static constexpr int kImmuneFlag = 15; // handling-modifier flag
    static constexpr uint32_t kUserEffectBit = 0x4;
    static constexpr uint32_t kJammedEffectBit = 0x2;
    static constexpr uint32_t kJammedStatistic = 14;
    // HUD audio cues.
    enum Cue : uint32_t {
        kCueUserFired = 54,
        kCueJammedHolding = 56,
        kCueJammedEmpty = 55,
        kCueEnded = 57,
        kCueStatic = 59,
        kCueClear = 60,
    };
    enum RaceAudio : uint32_t { kRaceAudioStart = 0, kRaceAudioStop = 1 };

    explicit PowerupTypeEcm(qevo::QeIAllocPool& listPool) : PowerupType(kPowerupStatic, 1), jammed(listPool) {}
    ~PowerupTypeEcm() override; // ends a running effect

    bool onUse(PowerupUseRequest& request) override;
    // duration = max(0, duration - dt); 1 (and the effect ends) when it reaches 0.
    int isDone(float dt) override;
    void onRaceQuit() override { endEffect(); }
    void onRaceRestart() override { endEffect(); }
    void onRaceFinished() override { endEffect(); }

    // Clears every jammed flag and effect bit this object set; safe to call again.
    void endEffect();

    uint32_t getJammedCount() const { return jammed.size(); }
    float getDuration() const { return duration; }

private:
    void jam(Kart& target);

    float duration = 0.0f;
    qevo::QeArray<Kart*> jammed; // not owned
    Kart* user = nullptr;        // not owned; null when not running
};

} // namespace game
