// Loading sets: their steps and status.
#include "gameplay/LoadingSet.h"

#include "base/core/memory/QePoolNew.h"

namespace game {

// Owns an ordered list of loading steps and derives the set's status from their states. A step
// handed to addStep belongs to the set from then on and is destroyed through the set's pool, by
// clear or the destructor.
LoadingSet::LoadingSet(qevo::QeIAllocPool& stepPool, int32_t setKey, GameModule* setOwner)
    : key(setKey), owner(setOwner), pool(&stepPool), steps(stepPool)
{
}

LoadingSet::~LoadingSet()
{
    clear();
}

qevo::QEerrno LoadingSet::addStep(LoadingStep* step)
{
    if (step == nullptr)
        return qevo::QE_EINVAL;
    if (steps.pushBack(step) != qevo::QE_OK) {
        // The step is gone after this failure too, so the caller must not touch it again.
        qevo::qeDeleteFromPool(pool, step);
        return qevo::QE_ENOMEM;
    }
    return qevo::QE_OK;
}

void LoadingSet::clear()
{
    for (uint32_t i = 0; i < steps.size(); ++i)
        qevo::qeDeleteFromPool(pool, steps.begin()[i]);
    steps.clear();
    // The index would otherwise refer to a destroyed step.
    current = -1;
}

uint32_t LoadingSet::getStatus() const
{
    bool anyLoaded = false;
    bool anyUnloaded = false;
    for (uint32_t i = 0; i < steps.size(); ++i) {
        const uint32_t state = steps.begin()[i]->state;
        if (state > LOADING_STEP_UNLOADING)
            continue;
        if (state == LOADING_STEP_LOADING || state == LOADING_STEP_UNLOADING)
            return 2;
        anyLoaded |= state == LOADING_STEP_LOADED;
        anyUnloaded |= state == LOADING_STEP_UNLOADED;
    }
    // A mix at rest counts as in between: states 2 and 0 give 2, while 2 and 2 give 1.
    if (anyLoaded && anyUnloaded)
        return 2;
    return anyUnloaded ? 0 : 1;
}

bool LoadingSet::hasFailedStep() const
{
    for (uint32_t i = 0; i < steps.size(); ++i)
        if (steps.begin()[i]->failed != 0)
            return true;
    return false;
}

void LoadingSet::clearFailedSteps()
{
    for (uint32_t i = 0; i < steps.size(); ++i)
        steps.begin()[i]->failed = 0;
}

} // namespace game
