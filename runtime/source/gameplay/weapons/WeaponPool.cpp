#include "gameplay/weapons/WeaponPool.h"

#include "base/core/QeObjectTypeInfo.h"

#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"

namespace game {

using namespace qevo;

QEerrno WeaponPool::addFree(WeaponPowerupComponent& weapon)
{
    const QEerrno err = free.pushBack(&weapon);
    if (err != QE_OK)
        return err;
    weapon.handle = nextHandle++;
    return QE_OK;
}

bool WeaponPool::remove(WeaponPowerupComponent& weapon)
{
    for (QeArray<WeaponPowerupComponent*>* list : {&free, &inUse}) {
        const int64_t i = list->find(&weapon);
        if (i < 0)
            continue;
        list->eraseAt(uint32_t(i));
        if (list->isEmpty())
            list->setCapacity(0, list->getMaximum());
        return true;
    }
    return false;
}

WeaponPowerupComponent* WeaponPool::takeFree(const QeObjectTypeInfo* type)
{
    for (uint32_t i = free.size(); i-- > 0;) {
        WeaponPowerupComponent* weapon = free[i];
        if (type != nullptr && !weapon->getTypeInfo()->isA(type))
            continue;
        if (inUse.pushBack(weapon) != QE_OK)
            return nullptr;
        // The last free weapon fills the hole: the free list's order carries no meaning.
        free[i] = free.back();
        free.popBack();
        return weapon;
    }
    return nullptr;
}

void WeaponPool::moveToFree(uint32_t inUseIndex)
{
    WeaponPowerupComponent* weapon = inUse[inUseIndex];
    // The free list held every weapon of the pool once, so it grows back into storage it had;
    // if it still cannot, the weapon stays in use rather than being lost.
    if (free.pushBack(weapon) != QE_OK)
        return;
    inUse.eraseAt(inUseIndex);
    weapon->returnToPool();
}

// In list order, so the weapon handed out next is the last one reclaimed.
void WeaponPool::collectFinished()
{
    for (uint32_t i = 0; i < inUse.size();) {
        const uint32_t before = inUse.size();
        if (!inUse[i]->isActive())
            moveToFree(i);
        i += inUse.size() == before ? 1 : 0;
    }
}

void WeaponPool::updateAll(float timeStep)
{
    for (uint32_t i = 0; i < inUse.size();) {
        WeaponPowerupComponent* weapon = inUse[i];
        if (!weapon->isActive()) {
            const uint32_t before = inUse.size();
            moveToFree(i);
            i += inUse.size() == before ? 1 : 0; // kept in use when the free list could not grow
            continue;
        }
        weapon->advance(timeStep);
        if (weapon->attachToGround != 0)
            weapon->updateGroundAttachment(weapon->system != nullptr ? weapon->system->getProjectileWorld() : nullptr);
        weapon->update(timeStep);
        weapon->clearParentDelta();
        // A weapon killed inside its own update goes back this frame; the next one moves into
        // its place and is still updated.
        if (!weapon->isActive())
            continue;
        ++i;
    }
}

void WeaponPool::resetAll()
{
    for (uint32_t i = inUse.size(); i-- > 0;) {
        inUse[i]->kill(); // nothing for one already finished
        moveToFree(i);
    }
}

bool WeaponPool::isInUse(const WeaponPowerupComponent& weapon) const
{
    for (uint32_t i = 0; i < inUse.size(); ++i)
        if (inUse[i] == &weapon)
            return true;
    return false;
}

} // namespace game
