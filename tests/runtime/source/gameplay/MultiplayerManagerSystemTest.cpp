// The local player count and its split-screen layout, by call and by console command.
#include "gameplay/MultiplayerManagerSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

using namespace game;

TEST(MultiplayerManagerSystem, ModesGiveTheirLayouts)
{
    EXPECT_STREQ(MultiplayerManagerSystem::typeInfo.getShortName(), "MultiplayerMngr");
    struct Case {
        uint32_t mode;
        uint32_t storedMode;
        uint32_t layout;
    };
    // Modes 1 and 2 have layouts of their own, 0 and 1; everything else gets layout 3. A mode
    // above 4 is stored as 0, so 7 reads back as 0, yet the call still returns QE_OK.
    const Case cases[] = {{1, 1, 0}, {2, 2, 1}, {0, 0, 3}, {3, 3, 3}, {4, 4, 3}, {7, 0, 3}, {0xFFFFFFFF, 0, 3}};
    MultiplayerManagerSystem system;
    for (const Case& c : cases) {
        EXPECT_EQ(system.setPlayerMode(c.mode), qevo::QE_OK);
        EXPECT_EQ(system.getPlayerMode(), c.storedMode) << c.mode;
        EXPECT_EQ(system.getLayout(), c.layout) << c.mode;
    }
    // The last row left layout 3, so both values have to change here.
    system.setSinglePlayer();
    EXPECT_EQ(system.getPlayerMode(), 1u);
    EXPECT_EQ(system.getLayout(), 0u);
}

TEST(MultiplayerManagerSystem, ConsoleCommandsSetTheMode)
{
    // The console is shared by the whole process. The test starts it only if nobody has, and later
    // shuts down only what it started.
    const bool ownConsole = !qevo::QeDebugConsole::isInitialised();
    if (ownConsole) {
        ASSERT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
    }
    {
        MultiplayerManagerSystem system;
        ASSERT_EQ(system.initialise(), qevo::QE_OK);
        EXPECT_EQ(system.active, 1);
        struct Case {
            const char* line;
            uint32_t mode;
            uint32_t layout;
        };
        // Starting with two players gives "oneplayer" a mode to change.
        const Case cases[] = {{"twoplayer", 2, 1}, {"oneplayer", 1, 0}, {"threeplayer", 3, 3}, {"fourplayer", 4, 3}};
        for (const Case& c : cases) {
            EXPECT_EQ(qevo::QeDebugConsole::execute(c.line), qevo::QE_OK) << c.line;
            EXPECT_EQ(system.getPlayerMode(), c.mode) << c.line;
            EXPECT_EQ(system.getLayout(), c.layout) << c.line;
        }
        // Shutdown has to take the commands out of the console, which would otherwise call into a
        // system that is about to be destroyed at the end of this scope.
        EXPECT_EQ(system.shutdown(), qevo::QE_OK);
        EXPECT_NE(qevo::QeDebugConsole::execute("twoplayer"), qevo::QE_OK) << "the commands left with the system";
    }
    if (ownConsole)
        qevo::QeDebugConsole::shutdown();
}
