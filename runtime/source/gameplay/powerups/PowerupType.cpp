// Power-up kinds.
#include "gameplay/powerups/PowerupType.h"

#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"

namespace game {

PowerupType::~PowerupType() = default;

void powerupSendUsed(Kart& kart, uint32_t kind)
{
    if (kart.owner == nullptr)
        return;
    PowerupUsedMessage m = {{0, 0}, kind, &kart};
    kart.owner->sendMessage(&m, "POWERUPUSED", sizeof(m));
}

bool PowerupType::use(Kart& kart, uint32_t fireRequest)
{
    if (usesLeft == 0)
        return false;
    if (fireRequest != 0)
        lastFireRequest = fireRequest;
    powerupSendUsed(kart, kind);
    --usesLeft;
    if (kind == kPowerupKers)
        kart.requestBoost(kKersBoostCode);
    return true;
}

PowerupType* powerupTypeOfKind(uint32_t kind)
{
    struct Table {
        PowerupType types[kPowerupKindCount];
        Table()
        {
            for (uint32_t i = 0; i < kPowerupKindCount; ++i)
                types[i] = PowerupType(i, 1);
        }
    };
    static Table table;
    return kind < kPowerupKindCount ? &table.types[kind] : nullptr;
}

} // namespace game
