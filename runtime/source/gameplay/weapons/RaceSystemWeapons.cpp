#include "gameplay/weapons/RaceSystemWeapons.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo RaceSystemWeapons::typeInfo("RaceSystemWeapons", "RaceSystemWeapons", &RaceGameSubsystem::typeInfo);
static const GameSubsystemPool s_pools[] = {{"UPDATE", "POWERUP"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools RaceSystemWeapons::pools = {s_pools, 2};

const QeObjectTypeInfo* RaceSystemWeapons::getType() const
{
    return &typeInfo;
}

RaceSystemWeapons::~RaceSystemWeapons()
{
    shutdown();
}

QEerrno RaceSystemWeapons::initialise()
{
    const QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    if (weapons == nullptr)
        weapons = qeNewFromPool<QeArray<WeaponRecord>>(taken[1], *taken[1]);
    return weapons != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno RaceSystemWeapons::shutdown()
{
    qeDeleteFromPoolAndNull(taken[1], weapons);
    return QE_OK;
}

QEerrno RaceSystemWeapons::addWeapon(uint32_t list, const uint8_t objectId[16])
{
    if (weapons == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (list >= kListCount)
        return qeSetErrno(QE_EINVAL);
    WeaponRecord record;
    record.list = list;
    memcpy(record.objectId, objectId, sizeof(record.objectId));
    return weapons->pushBack(record);
}

uint32_t RaceSystemWeapons::destroyWeaponsOfObject(uint32_t list, const uint8_t objectId[16])
{
    if (weapons == nullptr)
        return 0;
    uint32_t destroyed = 0;
    for (uint32_t i = weapons->size(); i-- > 0;) {
        const WeaponRecord& w = (*weapons)[i];
        if (w.list == list && memcmp(w.objectId, objectId, sizeof(w.objectId)) == 0) {
            weapons->eraseAt(i);
            ++destroyed;
        }
    }
    return destroyed;
}

uint32_t RaceSystemWeapons::getWeaponCount(uint32_t list) const
{
    uint32_t n = 0;
    if (weapons != nullptr)
        for (uint32_t i = 0; i < weapons->size(); ++i)
            n += (*weapons)[i].list == list ? 1 : 0;
    return n;
}

} // namespace game
