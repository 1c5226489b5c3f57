// Achievement awards go only to the machine's first local player.
#include "gameplay/players/PlayerSystems.h"

#include "game_event_structure/Player.h"

#include <gtest/gtest.h>

#include <vector>

using namespace game;

namespace {

class RecordingTarget final : public AchievementAwardTarget {
public:
    qevo::QEerrno award(const Player&, int32_t achievementId) override
    {
        awarded.push_back(achievementId);
        return qevo::QE_OK;
    }
    std::vector<int32_t> awarded;
};

} // namespace

TEST(AchievementSystem, IdsStartUnset)
{
    AchievementSystem system;
    for (uint32_t i = 0; i < AchievementSystem::kAchievementCount; ++i)
        ASSERT_EQ(system.getAchievementId(i), -1) << i;
    EXPECT_EQ(system.getAchievementId(128), -1);
}

TEST(AchievementSystem, AwardsOnlyTheFirstLocalPlayer)
{
    AchievementSystem system;
    RecordingTarget target;
    system.setAwardTarget(&target);
    system.setAchievementId(5, 1005);
    Player first;
    first.setLocalIndex(0);
    Player second;
    second.setLocalIndex(1);
    Player computer(Player::eTypeAI);

    struct Case {
        const Player* player;
        uint32_t index;
        qevo::QEerrno expect;
    };
    const Case cases[] = {
        {nullptr, 5, qevo::QE_EINVAL},
        {&second, 5, qevo::QE_EINVAL},
        {&computer, 5, qevo::QE_EINVAL},
        {&first, 128, qevo::QE_ENOENT},
        {&first, 0xFFFFFFFF, qevo::QE_ENOENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(system.awardAchievement(c.player, c.index), c.expect) << c.index;
    EXPECT_TRUE(target.awarded.empty()) << "nothing awarded";

    EXPECT_EQ(system.awardAchievement(&first, 5), qevo::QE_OK);
    EXPECT_EQ(target.awarded, (std::vector<int32_t>{1005}));
}

TEST(AchievementSystem, WithoutModulesThereIsNoUser)
{
    AchievementSystem system;
    ASSERT_EQ(system.initialise(), qevo::QE_OK);
    Player first;
    first.setLocalIndex(0);
    EXPECT_EQ(system.awardAchievement(&first, 3), qevo::QE_EINVAL);
}
