// Without a platform service every request finishes at once with no data.
#include "gameplay/network/LeaderboardManager.h"

namespace network {

qevo::QEerrno LeaderboardManager::openBoard(const char*)
{
    return qevo::QE_OK;
}

qevo::QEerrno LeaderboardManager::upload(const LeaderboardRequest&, LeaderboardDone done, void* context)
{
    if (done != nullptr)
        done(context, 2, nullptr, 0);
    return qevo::QE_OK;
}

qevo::QEerrno LeaderboardManager::download(Range, int32_t, int32_t, LeaderboardDone done, void* context)
{
    if (done != nullptr)
        done(context, 2, nullptr, 0);
    return qevo::QE_OK;
}

} // namespace network
