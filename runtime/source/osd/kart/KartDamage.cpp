// The kart damage object's reset.
#include "osd/kart/KartDamage.h"

#include "kart/KartGlobalValues.h"
#include "kart/KartMessages.h"

namespace game {

void KartDamage::reset()
{
    if (enabled == 0)
        return;
    state = kNone;
    if (kart != nullptr)
        kartSendValue(*kart, "DAMAGESTATECHANGED", state);
    damageValue = float(state) * kartGlobalValues().get(KG_DAMAGE_PER_STATE);
}

} // namespace game
