// The presence service and the local users are made together and go together: a module that
// failed half-way has given back whatever it made when initialise returns.
#include "engine/systems/presence/QePresenceModule.h"

#include "engine/systems/debug/QeDebugOSDModule.h"
#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "architecture/high_level/net_session/QePresenceService.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamCallbacks.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

// Owns the presence service and the local users and drives both once a frame. The dependencies
// have to be resolved before initialise unless a pool was set by hand, because the pool and the
// name setting come from the application. A failed initialise, the schedule and the destructor all
// end in the same shutdown.
const QeObjectTypeInfo QePresenceModule::typeInfo("PresenceModule", "QePresenceModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QePresenceModule> s_creator("QePresenceModule");

} // namespace

const QeObjectTypeInfo* QePresenceModule::getTypeInfo() const
{
    return &typeInfo;
}

QePresenceModule::~QePresenceModule()
{
    shutdown();
}

QEerrno QePresenceModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    input = static_cast<QeInputSystemModule*>(qeFindModuleOfType(&system, "InputSystem", QeInputSystemModule::typeInfo));
    debugOSD = static_cast<QeDebugOSDModule*>(qeFindModuleOfType(&system, "DebugOSD", QeDebugOSDModule::typeInfo));
    // The debug display is left out of this test, so its pointer may stay null.
    if (application == nullptr || input == nullptr)
        return qeSetErrno(QE_EINVAL);
    return QE_OK;
}

QEerrno QePresenceModule::initialise()
{
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_NETWORK_MISC");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    presence = qeNewFromPool<QePresenceService>(pool);
    localUsers = qeNewFromPool<QeLocalUsers>(pool);
    // Either of the two may have been made, so shutdown gives back the one that exists before the
    // error is returned.
    if (presence == nullptr || localUsers == nullptr) {
        shutdown();
        return qeSetErrno(QE_ENOMEM);
    }
    char name[QeLocalUser::NAME_BYTES] = {0};
    const QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    if (config != nullptr)
        config->getString("Online.localUserName", name, sizeof(name), "");
    // An empty setting falls back to the platform's persona name; without the friends interface
    // the primary user gets the empty name.
    if (name[0] == 0 && steam::SteamFriends() != nullptr)
        localUsers->initialise(steam::SteamFriends()->GetPersonaName());
    else
        localUsers->initialise(name);
    qeTrace("Presence: primary local user \"%s\"\n", localUsers->getPrimaryUser()->name);
    return QE_OK;
}

QEerrno QePresenceModule::schedulerEntry(const QeFrameTiming& timing)
{
    // The base update's error is held back and returned at the end, so a failure there does not
    // cost the platform callbacks or the two updates their frame.
    const QEerrno err = QeModule::update(timing);
    steam::SteamAPI_RunCallbacks(); // the platform's notifications, once a frame
    if (presence != nullptr)
        presence->update();
    if (localUsers != nullptr)
        localUsers->update();
    return err;
}

QEerrno QePresenceModule::shutdown()
{
    // Both objects come from this pool, so without one there is nothing to give back. The pointers
    // are nulled because the destructor calls this again after a scheduled shutdown.
    if (pool != nullptr) {
        qeDeleteFromPoolAndNull(pool, presence);
        qeDeleteFromPoolAndNull(pool, localUsers);
    }
    return QE_OK;
}

} // namespace qevo
