// The online privileges, from the platform's apps interface.
#include "architecture/high_level/net_session/QeOnlinePrivilege.h"

#include "platform/steam/SteamApi.h"

namespace qevo {

bool qeOnlineHasPrivilege(const QeLocalUser* user, uint32_t privilege)
{
    (void)user;
    return qeOnlineHasPrivilege(privilege);
}

bool qeOnlineHasPrivilege(uint32_t privilege)
{
    if (privilege != QE_PRIVILEGE_ONLINE_PLAY)
        return true;
    steam::ISteamApps* apps = steam::SteamApps();
    return apps != nullptr && !apps->BIsVACBanned();
}

} // namespace qevo
