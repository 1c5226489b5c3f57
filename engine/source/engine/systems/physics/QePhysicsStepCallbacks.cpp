// Step-callback lists.
#include "engine/systems/physics/QePhysicsStepCallbacks.h"

namespace qevo {

// Keeps function and user-data pairs in registration order and calls them with the frame time.
// Adding and removing both go through the linear search here, which matches on both members, so
// one function may be listed several times with different user data.
int64_t QePhysicsStepCallbackList::find(QePhysicsStepFunction function, void* userData) const
{
    for (uint32_t i = 0; i < entries.size(); ++i) {
        if (entries[i].function == function && entries[i].userData == userData)
            return i;
    }
    return -1;
}

QEerrno QePhysicsStepCallbackList::add(QePhysicsStepFunction function, void* userData)
{
    // Rejecting a duplicate keeps the pair unique, so one remove is enough to stop its calls.
    if (find(function, userData) >= 0)
        return qeSetErrno(QE_EDOOFUS);
    const QEerrno err = entries.pushBack(QePhysicsStepCallback{function, userData});
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QePhysicsStepCallbackList::remove(QePhysicsStepFunction function, void* userData)
{
    const int64_t at = find(function, userData);
    if (at < 0)
        return qeSetErrno(QE_ENOENT);
    return entries.eraseAt(uint32_t(at));
}

void QePhysicsStepCallbackList::call(float frameTime) const
{
    for (uint32_t i = 0; i < entries.size(); ++i)
        entries[i].function(entries[i].userData, frameTime);
}

} // namespace qevo
