// Platform notifications: delivered only when callbacks run, to the handlers of their id, in
// posting order; a full queue refuses more.
#include "platform/steam/SteamCallbacks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void record(void* context, int id)
{
    static_cast<std::vector<int>*>(context)->push_back(id);
}

} // namespace

TEST(SteamCallbacks, PostedNotificationsReachTheirHandlersWhenRun)
{
    std::vector<int> installed, other;
    ASSERT_TRUE(steam::SteamAPI_RegisterCallback(steam::kDlcInstalledCallback, &record, &installed));
    ASSERT_TRUE(steam::SteamAPI_RegisterCallback(7, &record, &other));
    ASSERT_TRUE(steam::SteamAPI_PostCallback(steam::kDlcInstalledCallback));
    ASSERT_TRUE(steam::SteamAPI_PostCallback(7));
    ASSERT_TRUE(steam::SteamAPI_PostCallback(steam::kDlcInstalledCallback));
    EXPECT_TRUE(installed.empty()) << "nothing before the run";
    steam::SteamAPI_RunCallbacks();
    EXPECT_EQ(installed, (std::vector<int>{1005, 1005}));
    EXPECT_EQ(other, (std::vector<int>{7}));
    steam::SteamAPI_UnregisterCallback(steam::kDlcInstalledCallback, &record, &installed);
    ASSERT_TRUE(steam::SteamAPI_PostCallback(steam::kDlcInstalledCallback));
    steam::SteamAPI_RunCallbacks();
    EXPECT_EQ(installed.size(), 2u) << "an unregistered handler hears nothing";
    steam::SteamAPI_UnregisterCallback(7, &record, &other);
}

TEST(SteamCallbacks, AFullQueueRefusesMore)
{
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(steam::SteamAPI_PostCallback(1)) << i;
    EXPECT_FALSE(steam::SteamAPI_PostCallback(1));
    steam::SteamAPI_RunCallbacks();
    EXPECT_TRUE(steam::SteamAPI_PostCallback(1));
    steam::SteamAPI_RunCallbacks();
}
