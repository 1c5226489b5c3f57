// The screen-space speed effect of a local player's kart: the boost screen effect's alpha follows
// the kart's speed through three bands, each with its own curve, taken from the speed-reaction
// records of the race's class.
#include "kart/component/KartVfx.h"

#include "databases/RaceKartClass.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "kart/component/Kart.h"
#include "kart/values/KartValueBinding.h"

#include <cstdio>

namespace game {

namespace {

constexpr uint32_t kSpeedClasses = 3;
constexpr uint32_t kThresholds = 3; // "Speed Min", "Speed Max", "Speed Boosted"
constexpr uint32_t kScreenAlphaParameter = 0;
constexpr const char* kRecordKind = "SpeedPPDefinition";
constexpr const char* kClassCollections[kSpeedClasses] = {
    "track_space.Speed reaction.1000cc", "track_space.Speed reaction.2000cc", "track_space.Speed reaction.3000cc"};
constexpr const char* kThresholdRecords[kThresholds] = {"Speed Min", "Speed Max", "Speed Boosted"};
enum ThresholdField : uint32_t { eThresholdSpeed, eThresholdAlphaGraph, kThresholdFields };
constexpr const char* kThresholdFieldNames[kThresholdFields] = {"Speed", "SS_VFX.alphaGraph"};

struct SpeedClassValues {
    GameValue* thresholds[kThresholds][kThresholdFields];
    GameValue* drsFactor;
};

SpeedClassValues s_speedClasses[kSpeedClasses];

float clampUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

} // namespace

void KartVfx::bindScreenSpeedValues()
{
    for (uint32_t c = 0; c < kSpeedClasses; ++c) {
        GameValueCollection collection(kClassCollections[c], kRecordKind);
        for (uint32_t t = 0; t < kThresholds; ++t)
            kartBindRecord(collection, kThresholdRecords[t], kThresholdFieldNames, kThresholdFields,
                           s_speedClasses[c].thresholds[t]);
        char name[GameValueCollection::kTextBytes];
        snprintf(name, sizeof(name), "%s.%s", kClassCollections[c], "DRS Boost");
        s_speedClasses[c].drsFactor = getGameValue(name);
    }
}

void KartVfx::updateScreenSpeedEffect()
{
    if (screenSpeedEffect == 0)
        return;
    const int32_t raceClass = raceKartClass();
    const SpeedClassValues& values = s_speedClasses[raceClass < 0 ? 0 : (raceClass > 2 ? 2 : raceClass)];
    float now = kart->getSpeed();
    // Without a "DRS Boost" value DRS leaves the speed as it is.
    if (drsActive != 0 && values.drsFactor != nullptr && values.drsFactor->getPayload() != nullptr)
        now *= kartValueFloat(values.drsFactor);
    float threshold[kThresholds];
    for (uint32_t t = 0; t < kThresholds; ++t)
        threshold[t] = kartValueFloat(values.thresholds[t][eThresholdSpeed]);
    ParticleEffectHandle& effect = singles[eBoostScreen];
    if (now <= threshold[0]) {
        screenSpeedBand = kNoScreenSpeedBand;
        screenSpeedAlpha = 0.0f;
        effect.setEmitterParameter(0.0f, 0, kScreenAlphaParameter, ParticleEffectHandle::eEmitterAssign);
        return;
    }
    const uint32_t band = now <= threshold[1] ? 0 : (now <= threshold[2] ? 1 : 2);
    const float low = threshold[band];
    const float high = band < 2 ? threshold[band + 1] : kart->getTopSpeedFactor();
    // A band without width (a top speed at or below the boosted threshold) is passed at once.
    const float x = high > low ? clampUnit((now - low) / (high - low)) : 1.0f;
    screenSpeedBand = uint8_t(band);
    screenSpeedAlpha = clampUnit(kartValueGraph(values.thresholds[band][eThresholdAlphaGraph], x));
    effect.setEmitterParameter(screenSpeedAlpha, 0, kScreenAlphaParameter, ParticleEffectHandle::eEmitterScale);
}

} // namespace game
