// The lobby's team messages as the player groups read them: a client's request to move one of its
// players (team index and remote id) and the host's list of one team's members (team index and
// remote ids). Both come from peers: every decoded message is checked before the groups see it.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {

class PlayerGroups;

// Decodes a received team request or team list (`bits` bits at `data`) and hands it to `groups`
// as sent by `senderPeer` (`hostPeer` the session's host): 0 when handed on (the groups still
// refuse what their rules refuse), 79 for another message, 5 for a malformed one (a list of more
// than twelve members, a team index above 5); nothing changes on an error.
qevo::QEerrno receiveTeamMessage(PlayerGroups& groups, const uint8_t* data, uint32_t bits, int32_t senderPeer,
                                 int32_t hostPeer);

} // namespace game
