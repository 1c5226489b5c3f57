// The registry of the fifty monitor kinds: names as the rule records spell them, in three groups.
// The table is fixed at build time, so a lookup is a walk over fifty names.
#include "gameplay/players/unlocks/UnlockMonitorKinds.h"
#include "gameplay/players/unlocks/UnlockSystem.h"

#include <cstring>

namespace game {

namespace {

struct KindGroup {
    const UnlockMonitorKind* kinds;
    const uint32_t* count;
};
const KindGroup kGroups[] = {
    {kRacingMonitorKinds, &kRacingMonitorKindCount},
    {kResultMonitorKinds, &kResultMonitorKindCount},
    {kWeaponMonitorKinds, &kWeaponMonitorKindCount},
};

const UnlockMonitorKind* kindAt(uint32_t i)
{
    for (const KindGroup& g : kGroups) {
        if (i < *g.count)
            return &g.kinds[i];
        i -= *g.count;
    }
    return nullptr;
}

} // namespace

uint32_t unlockMonitorKindCount()
{
    uint32_t n = 0;
    for (const KindGroup& g : kGroups)
        n += *g.count;
    return n;
}

const char* unlockMonitorKindName(uint32_t i)
{
    const UnlockMonitorKind* kind = kindAt(i);
    return kind != nullptr ? kind->name : nullptr;
}

UnlockMonitorCreator findUnlockMonitorCreator(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (uint32_t i = 0, n = unlockMonitorKindCount(); i < n; ++i) {
        const UnlockMonitorKind* kind = kindAt(i);
        if (std::strcmp(kind->name, name) == 0)
            return kind->create;
    }
    return nullptr;
}

} // namespace game
