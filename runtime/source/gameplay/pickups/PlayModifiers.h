// The 26 play modifiers. Most change one or two of a player's handling modifiers when applied
// and undo it when removed, and are rows of one table; ClowningAround, FanCar and ScaredyCat act
// during the race as well. Each reads its properties record (weighting, enabled) and its own
// tuning values when the game values change. Update thread.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "base/core/maths/QeVector.h"
#include "game_event_structure/PlayModifierList.h"
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>

namespace game {

class Kart;
class PlayModifierSystem;
struct GameValue;

enum PlayModifierIndex : uint32_t {
    kModTopSpeedInc,
    kModStartlineBoost,
    kModArmouredKart,
    kModIronKart,
    kModDangerSigns,
    kModTriplesOnly,
    kModClowningAround,
    kModLearnOnTheJob,
    kModSmoothOperator,
    kModQualityProduct,
    kModFanCar,
    kModStartKers,
    kModStBottleRocket,
    kModStWetWeather,
    kModTopSpeedDec,
    kModFragileChasis,
    kModBackOfThePack,
    kModNoPickups,
    kModScaredyCat,
    kModPlayingDriver,
    kModDirtyAir,
    kModElephantMan,
    kModDamagedStart,
    kModShockAbsorbers,
    kModAutoRepair,
    kModFragileChasisE,
    kPlayModifierCount,
    kNoPlayModifier = kPlayModifierCount,
};

// What apply does to the handling modifiers; remove undoes it.
enum class PlayEffect : uint8_t {
    None,
    Flag,        // byte kind set to 1; cleared by remove
    Multiply,    // float kind multiplied; reset to 1 by remove
    Add,         // float kind increased; reset by remove
    FlagAndAdd,  // byte kind flagged and float kind `addKind` increased
};

struct PlayModifierDesc {
    const char* name;     // at most 15 characters; the properties record's and the commands' key
    uint32_t category;    // PlayModifierBase::Category
    PlayEffect effect;
    int8_t kind;          // the handling-modifier kind apply changes
    int8_t addKind;       // FlagAndAdd's float kind
    float constant;       // the factor or amount when there is no value key
    const char* valueKey; // the game value giving it; null: the constant
};

// The table in index order.
const PlayModifierDesc& playModifierDesc(uint32_t index);

class PlayModifier : public PlayModifierBase {
public:
    static constexpr uint32_t kNameBytes = 16;

    PlayModifier(PlayModifierSystem& owner, const PlayModifierDesc& desc);

    void apply(KartHandlingModifiers& modifiers) override;
    void remove(KartHandlingModifiers& modifiers) override;
    // Binds its own game values.
    virtual void loadValues();
    // Its own per-frame work, once per frame whoever holds it.
    virtual void update(float dt) { (void)dt; }

    const char* getName() const { return name; }
    void setName(const char* text); // copies at most 15 characters
    // From the properties record; a modifier without one is disabled and weighs nothing.
    void setProperties(float newWeighting, bool isEnabled)
    {
        weighting = newWeighting;
        enabled = isEnabled;
    }
    float getWeighting() const { return weighting; }
    bool isEnabled() const { return enabled; }

protected:
    float valueOrConstant() const;

    PlayModifierSystem& owner;
    const PlayModifierDesc& desc;
    GameValue* value = nullptr; // desc.valueKey's
    char name[kNameBytes] = {};
    float weighting = 0.0f;
    bool enabled = false;
};

// The push one kart's fan gives another: along the line from `from` to `to`, of curve(d / min)
// x maxForce, when the distance d is at most minDistance; false (no push) when farther or when
// the two stand on one point.
bool fanCarPush(const qevo::QeVector4& from, const qevo::QeVector4& to, float minDistance, float curveAtDistance,
                float maxForce, qevo::QeVector4* impulse);
// The distance ratio the curve is sampled at: d / minDistance, with d 0 counted as 0.01; -1
// when d is beyond minDistance.
float fanCarCurveParameter(const qevo::QeVector4& from, const qevo::QeVector4& to, float minDistance);

class FanCarModifier final : public PlayModifier {
public:
    using PlayModifier::PlayModifier;
    void loadValues() override;
    void updateForPlayer(Player& player, float dt) override;

private:
    GameValue* minimumDistance = nullptr;
    GameValue* repelForce = nullptr; // a curve over the distance ratio
    GameValue* maxRepelForce = nullptr;
};

class ClowningAroundModifier final : public PlayModifier {
public:
    ClowningAroundModifier(PlayModifierSystem& owner, const PlayModifierDesc& desc);
    void apply(KartHandlingModifiers& modifiers) override;
    void remove(KartHandlingModifiers&) override {}
    void loadValues() override;
    void updateForPlayer(Player& player, float dt) override;
    void seedRandom(uint32_t seed);

private:
    static constexpr uint32_t kBalloonKind = 11; // the balloon power-up kind
    void dropBalloons(Kart& kart, uint32_t slot);

    GameValue* minimumSpeed = nullptr;
    GameValue* balloonChance = nullptr;
    GameValue* timeLimit = nullptr;
    float timers[12] = {}; // per kart slot, s of driving fast
    qevo::QeRandom random;
};

class ScaredyCatModifier final : public PlayModifier {
public:
    ScaredyCatModifier(PlayModifierSystem& owner, const PlayModifierDesc& desc);
    ~ScaredyCatModifier() override;
    void apply(KartHandlingModifiers& modifiers) override;
    void remove(KartHandlingModifiers& modifiers) override;
    void loadValues() override;
    void update(float dt) override;
    // A scare reached the kart of this slot: it reacts as to a collision and cools down.
    void scareKart(Kart& kart, uint32_t slot);
    uint32_t getApplications() const { return applications; }
    float getCooldown(uint32_t slot) const { return slot < 12 ? cooldowns[slot] : 0.0f; }

private:
    void onHonkHorn(const GameMessageHeader* record);

    GameValue* minimumDistance = nullptr;
    GameValue* cooldownTime = nullptr;
    float cooldowns[12] = {};
    uint32_t applications = 0; // players it is applied to; subscribed while above 0
    MessageSubscription honkHorn;
};

} // namespace game
