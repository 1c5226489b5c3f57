// Game system bases: type records, and a system that keeps every default.
#include "gameplay/base/GameSubsystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryContext.h"

#include <gtest/gtest.h>

using namespace game;

namespace {
// Checks two things about the game system bases: how their type records link to parents and are
// found by name, and what a system does when it overrides nothing. The class here is empty on
// purpose, so each call on it lands in the inherited code, from initialise through update to
// shutdown.
class PlainSystem : public GameSubsystem {};
} // namespace

TEST(GameSubsystem, TypeRecordsFormTheTree)
{
    EXPECT_STREQ(GameSubsystemBase::typeInfo.getClassName(), "GameSubsystemBase");
    EXPECT_STREQ(GameSubsystemBase::typeInfo.getShortName(), "GameSubsystemBa") << "short names keep 15 characters";
    EXPECT_EQ(GameSubsystem::typeInfo.getParent(), &GameSubsystemBase::typeInfo);
    EXPECT_EQ(GameRenderSubsystem::typeInfo.getParent(), &GameSubsystemBase::typeInfo);
    // GameRenderSubsystem and GameSubsystem are siblings under GameSubsystemBase, so code that
    // tests for GameSubsystem will not match a render system.
    EXPECT_FALSE(GameRenderSubsystem::typeInfo.isA(&GameSubsystem::typeInfo));
    EXPECT_EQ(qevo::qeFindTypeInfo("GameRenderSubsystem"), &GameRenderSubsystem::typeInfo);
    GameRenderSubsystem render;
    EXPECT_EQ(render.getType(), &GameRenderSubsystem::typeInfo);
}

TEST(GameSubsystem, DefaultsDoNothingAndAnswerZero)
{
    PlainSystem system;
    EXPECT_EQ(system.getType(), &GameSubsystem::typeInfo) << "a class without a record answers its base's";
    EXPECT_EQ(system.runWhilePaused, 0);
    EXPECT_EQ(system.active, 0);
    EXPECT_EQ(system.owner, nullptr);
    EXPECT_EQ(system.initialise(), qevo::QE_OK);
    EXPECT_EQ(system.registerComponentTypes(), qevo::QE_OK);
    system.onGameValuesChanged();
    EXPECT_EQ(system.update(1.0f / 60.0f), qevo::QE_OK);
    EXPECT_EQ(system.shutdown(), qevo::QE_OK);
    // Read after the whole run of calls, including onGameValuesChanged, so a default that set the
    // flag would show here.
    EXPECT_EQ(system.active, 0) << "the defaults never activate a system";
}
