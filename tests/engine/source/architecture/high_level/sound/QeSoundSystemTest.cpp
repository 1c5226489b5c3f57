// Sound events played by game objects reach the frame's plays of the sound system, placed where
// the object is or relative to the listener; invalid events and a full frame are refused.
#include "architecture/high_level/sound/QeSoundSystem.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(QeSoundGameObject, PlaysReachTheFrameOfTheSoundSystem)
{
    QeSoundGameObject object;
    const QeSoundEventDescriptionHandle event{7}, none{};
    EXPECT_EQ(object.playEvent(event), QE_OK) << "no sound system: nothing to hear";
    {
        QeSoundSystem system;
        ASSERT_EQ(QeSoundSystem::getInstance(), &system);
        const float at[3] = {1, 2, 3}, relative[3] = {0, 0, -4};
        object.setPosition(at);
        EXPECT_EQ(object.playEvent(event), QE_OK);
        EXPECT_EQ(object.playEvent(event, relative), QE_OK);
        EXPECT_EQ(object.playEvent(none), QE_EINVAL);
        ASSERT_EQ(system.getPlayCount(), 2u);
        EXPECT_EQ(system.getPlay(0)->eventId, 7u);
        EXPECT_EQ(system.getPlay(0)->gameObject, &object);
        EXPECT_FALSE(system.getPlay(0)->listenerRelative);
        EXPECT_EQ(system.getPlay(0)->position[2], 3.0f);
        EXPECT_TRUE(system.getPlay(1)->listenerRelative);
        EXPECT_EQ(system.getPlay(1)->position[2], -4.0f);
        EXPECT_EQ(system.getPlay(2), nullptr);
        system.update();
        EXPECT_EQ(system.getPlayCount(), 0u);

        for (uint32_t i = 0; i < QeSoundSystem::MAX_PLAYS; ++i)
            ASSERT_EQ(object.playEvent(event), QE_OK);
        EXPECT_EQ(object.playEvent(event), QE_ENOBUFS);
        EXPECT_EQ(system.getPlayCount(), QeSoundSystem::MAX_PLAYS);
    }
    EXPECT_EQ(QeSoundSystem::getInstance(), nullptr);
}
