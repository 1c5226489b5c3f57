// The weapons of one type: a free list and an in-use list. A weapon joins the free list when its
// world object activates and moves to the in-use list when a launch takes it; it goes back to
// the free list once it is no longer active (collectFinished) or when the race resets. Handles
// count up per pool, so (owner, handle) names one weapon across machines. Update thread.
#pragma once
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {
class QeObjectTypeInfo;
}

namespace game {

class WeaponPowerupComponent;

class WeaponPool {
public:
    explicit WeaponPool(qevo::QeIAllocPool& pool) : free(pool), inUse(pool) {}

    // Appends the weapon to the free list and gives it the pool's next handle; 12 when the list
    // cannot grow (the weapon is then not filed).
    qevo::QEerrno addFree(WeaponPowerupComponent& weapon);
    // Takes the weapon out of the free list or, when it is not there, the in-use list; a list
    // left empty gives its storage back. False when it was in neither.
    bool remove(WeaponPowerupComponent& weapon);

    // Moves the last free weapon (of `type` or a type derived from it, when given) to the
    // in-use list; null when none is free or the in-use list cannot grow.
    WeaponPowerupComponent* takeFree(const qevo::QeObjectTypeInfo* type = nullptr);
    // Every in-use weapon that is no longer active goes back to the free list (returnToPool),
    // in list order: the next takeFree hands out the last one reclaimed.
    void collectFinished();
    // Ages and updates the active weapons in use, in list order; one found no longer active,
    // also one killed in its own update, goes back to the free list that frame.
    void updateAll(float timeStep);
    // Kills every weapon still live (finished ones are not killed again) and returns them all
    // to the free list.
    void resetAll();

    uint32_t countFree() const { return free.size(); }
    uint32_t countInUse() const { return inUse.size(); }
    WeaponPowerupComponent* getInUse(uint32_t index) const { return index < inUse.size() ? inUse[index] : nullptr; }
    bool isInUse(const WeaponPowerupComponent& weapon) const;

private:
    void moveToFree(uint32_t inUseIndex);

    qevo::QeArray<WeaponPowerupComponent*> free;  // taken from the end
    qevo::QeArray<WeaponPowerupComponent*> inUse; // launch order
    uint32_t nextHandle = 1;
};

} // namespace game
