// Lobby values and their write into the lobby blackboard.
#include "gameplay/network/LobbyStateValue.h"

#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetBlackboard.h"
#include "gameplay/network/NetworkSystems.h"

#include <cstring>

namespace network {

// Keeps a lobby integer on this machine and mirrors it into the lobby blackboard when a session
// allows. set stores the value before trying to share it, so setKey has to come first for the
// value to be shared.
void LobbyStateValue::setKey(const char* text)
{
    std::memset(key, 0, sizeof(key));
    if (text != nullptr)
        std::strncpy(key, text, kKeyBytes - 1);
}

int32_t LobbyStateValue::read()
{
    // A bound integer overwrites the cached value, including one stored by set.
    if (bound != nullptr)
        cached = *bound;
    return cached;
}

void LobbyStateValue::set(int32_t value)
{
    NetworkSystemModule* network = NetworkSystemModule::getInstance();
    set(value, network != nullptr ? network->getNetworkRole() : kNetworkRoleOffline,
        network != nullptr ? &network->getBlackboards() : nullptr);
}

void LobbyStateValue::set(int32_t value, int32_t role, NetBlackboards* blackboards)
{
    cached = value;
    // The value is already stored above, so these early returns skip only the sharing.
    if (role == kNetworkRoleOffline || blackboards == nullptr || key[0] == '\0')
        return;
    char lobbyName[NetBlackboard::kNameBytes] = {};
    std::strncpy(lobbyName, "lobbyBB", sizeof(lobbyName) - 1);
    if (!blackboards->lobby.hasName(lobbyName))
        return;
    blackboards->lobby.setInt(key, value);
}

} // namespace network
