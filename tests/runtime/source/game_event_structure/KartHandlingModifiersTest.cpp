// A player's kart statistics: the top-speed factor of kind 0 and the range of kinds.
#include "game_event_structure/KartHandlingModifiers.h"

#include "game_event_structure/Player.h"

#include <gtest/gtest.h>

using namespace game;

TEST(KartHandlingModifiers, KindZeroIsAFactorOfItsPercentAndOthersReadAsSet)
{
    Player player(Player::eTypeAI);
    EXPECT_EQ(player.getKind(), Player::eTypeAI);
    KartHandlingModifiers& m = player.getHandlingModifiers();
    EXPECT_EQ(m.getFloatStat(0), 1.0f) << "no bonus: factor 1";
    m.setFloatStat(0, 25.0f);
    EXPECT_EQ(m.getFloatStat(0), 1.25f);
    m.setFloatStat(12, 0.5f);
    EXPECT_EQ(m.getFloatStat(12), 0.5f);
    m.setByteStat(1, 3);
    EXPECT_EQ(m.getByteStat(1), 3);
    for (int kind : {-1, KartHandlingModifiers::kStatCount}) {
        m.setFloatStat(kind, 9.0f);
        m.setByteStat(kind, 9);
        EXPECT_EQ(m.getFloatStat(kind), 0.0f) << kind;
        EXPECT_EQ(m.getByteStat(kind), 0) << kind;
    }
}
