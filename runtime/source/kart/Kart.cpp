// A kart's handling binding and speed readers.
#include "kart/Kart.h"

#include "databases/DatabasesSystem.h"
#include "databases/KartInfoDatabaseEntry.h"
#include "databases/RaceKartClass.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDivide.h"
#include "kart/KartGlobalValues.h"
#include "kart/KartValueBinding.h"

#include <cmath>

namespace game {

void Kart::bindHandlingFromDatabase(bool useAiRecord)
{
    const char* name = "";
    if (useAiRecord) {
        name = "AI";
    } else if (const DatabasesSystem* databases = DatabasesSystem::getInstance()) {
        const DatabaseStore* store = databases->getStore();
        // The sign is tested before the cast, since an index of -1 would otherwise become
        // 4294967295. A missing store or entry leaves the name empty, and the binding below still
        // takes place.
        const KartInfoDatabaseEntry* entry = store != nullptr && kartInfoIndex >= 0
            ? static_cast<const KartInfoDatabaseEntry*>(store->getAt(&KartInfoDatabaseEntry::typeInfo, uint32_t(kartInfoIndex)))
            : nullptr;
        if (entry != nullptr)
            name = entry->name->asText();
    }
    handling.bind(player, raceKartClass(), name);
}

float Kart::getBoostedTopSpeed() const
{
    // The boost value is a factor on the top speed: 30 with a factor of 1.3 gives 39.
    return handling.getTopSpeed() * kartValueFloat(kartGlobalValues().getModifier(KART_MODIFIER_BOOST_MEDIUM).maxSpeed);
}

// A length, so it carries no direction; callers that need a sign take it from the reversing byte.
static float bodySpeed(const KartPhysics& physics)
{
    const qevo::QeVector4& v = physics.linearVelocity;
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

static float clampUnit(float f)
{
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

float Kart::getSpeed() const
{
    if (locallyDriven)
        return locomotion.localVelocity.z;
    // A body velocity of (3, 0, 4) reads as 5, or as -5 while the reversing byte is set.
    const float speed = bodySpeed(physics);
    return isReversing() ? -speed : speed;
}

float Kart::getSpeedFraction() const
{
    const float top = handling.getTopSpeed();
    // At speed 36 against a top speed of 30, a kart driven here gives 1 and any other gives 1.2.
    if (locallyDriven)
        return clampUnit(divideByTuning(std::fabs(getSpeed()), top));
    return divideByTuning(bodySpeed(physics), top);
}

float Kart::getDirectionalSpeedFraction() const
{
    // Taking the absolute value lets the backwards limit be stored with either sign.
    const float limit = isReversing() ? std::fabs(handling.getMaximumSpeedBackwards()) : handling.getTopSpeed();
    const float fraction = divideByTuning(std::fabs(getSpeed()), limit);
    return locallyDriven ? clampUnit(fraction) : fraction;
}

float Kart::getForwardSpeedFraction() const
{
    const float top = handling.getTopSpeed();
    // The sign is kept so that reversing clamps to 0: -6 against 30 is -0.2, which becomes 0.
    if (locallyDriven)
        return clampUnit(divideByTuning(getSpeed(), top));
    return divideByTuning(bodySpeed(physics), top);
}

} // namespace game
