// The part this machine plays in an online game, as getNetworkRole answers it.
#pragma once
#include <cstdint>

namespace network {

enum NetworkRole : int32_t {
    kNetworkRoleHost = 0,
    kNetworkRoleClient = 1,
    kNetworkRoleOffline = 2, // no online game
};

} // namespace network
