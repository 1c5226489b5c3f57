// The environment's shader parameter blocks: every name a block carries is one the environment
// writes through its scopes (a name it does not know would stay zero on every surface), and the
// player parameters of a drawn object follow its player bits.
#include "gameplay/environment/EnvironmentParameterBlocks.h"
#include "gameplay/environment/EnvironmentSubSystem.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace game;

namespace {

bool isEnvironmentParameter(const char* name)
{
    for (uint32_t p = 0; p < kParamCount; ++p) {
        if (strcmp(environmentParameterName(p), name) == 0)
            return true;
    }
    return false;
}

TEST(EnvironmentParameterBlocks, EveryNameIsOneTheEnvironmentWritesAndNoneRepeats)
{
    const struct {
        const char* const* names;
        uint32_t count;
    } blocks[] = {{kEnvironmentBlock1Names, kEnvironmentBlock1Size}, {kEnvironmentBlock2Names, kEnvironmentBlock2Size}};
    for (const auto& block : blocks) {
        for (uint32_t i = 0; i < block.count; ++i) {
            EXPECT_TRUE(isEnvironmentParameter(block.names[i])) << block.names[i];
            for (uint32_t j = 0; j < i; ++j)
                EXPECT_STRNE(block.names[i], block.names[j]);
        }
    }
}

TEST(EnvironmentParameterBlocks, PlayerParametersFollowThePlayerBits)
{
    const struct {
        uint32_t bits;
        bool mirror;
        float flag[4];
        float count[4];
        uint32_t viewport;
    } cases[] = {
        {0x0, false, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}, // no player: viewport 0's copy
        {0x1, false, {1, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {0x4, true, {0, 0, 1, 0}, {2, 1, 2, 2}, 2},
        {0xB, false, {1, 1, 0, 1}, {3, 0, 3, 3}, 3}, // the highest player names the copy
        {0x30, false, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}, // bits past PLAYER_4 are no player
    };
    for (const auto& c : cases) {
        float flag[4], count[4];
        EXPECT_EQ(environmentPlayerParameters(c.bits, c.mirror, flag, count), c.viewport) << c.bits;
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(flag[i], c.flag[i]) << c.bits << " lane " << i;
            EXPECT_EQ(count[i], c.count[i]) << c.bits << " lane " << i;
        }
    }
}

} // namespace
