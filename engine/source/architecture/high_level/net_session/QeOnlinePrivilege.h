// What the platform lets the players of this machine do online. Every privilege is granted except
// online play, which needs the platform and an account without a ban from secured servers. Any
// thread.
#pragma once
#include <cstdint>

namespace qevo {

struct QeLocalUser;

enum QeOnlinePrivilege : uint32_t {
    QE_PRIVILEGE_ONLINE_PLAY = 4, // asked before the game goes online
};

// The answer is the same for every local user: the platform has one account per machine.
bool qeOnlineHasPrivilege(const QeLocalUser* user, uint32_t privilege);
bool qeOnlineHasPrivilege(uint32_t privilege);

} // namespace qevo
