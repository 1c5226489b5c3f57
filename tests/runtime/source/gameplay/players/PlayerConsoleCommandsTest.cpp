// The eleven "players..." console commands as a transcript: each line, its result and the exact
// console output.
#include "runtime/source/gameplay/players/UnlockTestWorld.h"

#include "base/core/QeTrace.h"
#include "game_event_structure/ProfileComponents.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace game;
using namespace unlocktest;

namespace {

// Global because the trace hook is a plain function pointer and has nowhere to carry a target of
// its own.
std::string g_output;

// Messages of other channels are dropped, so unrelated traces cannot disturb the exact comparison.
// The null test must come first, since strcmp may not be given a null pointer.
void captureConsole(const char* channel, const char* message)
{
    if (channel != nullptr && std::strcmp(channel, "CONSOLE") == 0)
        g_output += message;
}

// The modes differ in the fields the options listing prints. "mirror" shows as 1:2:true from its
// special mode, its end condition of 2 and its powerups. None of the championships has an unlock
// condition, which the reset test below relies on.
std::string eventModes()
{
    return "collection career.Championships Championship\n  record a\n  end\n  record b\n  end\n  record c\n  end\nend\n"
           "collection eventmodes RaceMode\n"
           "  record race\n    Name string Race\n    special string None\n    powerups int 1\n  end\n"
           "  record mirror\n    Name string Mirrored\n    special string MirrorMode\n    endcondition int 2\n"
           "    powerups int 1\n  end\n"
           "  record laps\n    Name string Laps\n  end\nend\n";
}

// Slot 0 a local profile named "Ada", slot 1 a computer driver; the console captured.
struct Console : UnlockWorld {
    Console() : UnlockWorld(eventModes())
    {
        // The console is shared by the whole process while each test builds its own world, so it
        // is initialised only if an earlier one has not done it.
        if (!qevo::QeDebugConsole::isInitialised()) {
            EXPECT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
        }
        load();
        players.setUnlockSystem(&system);
        players.setLocalUserNames([](void*, int32_t user) -> const char* { return user == 0 ? "Ada" : nullptr; }, nullptr);
        // The order of the two additions fixes the slots: the profile lands in slot 0 and the
        // computer driver in slot 1, the numbers the commands use.
        players.addPlayer(Player::eTypeProfile, nullptr)->setLocalIndex(0);
        players.addPlayer(Player::eTypeAI, nullptr);
        players.registerConsoleCommands();
        previous = qevo::qeSetTraceHook(&captureConsole);
    }
    // This body runs before the members are destroyed, so the commands are unregistered while the
    // player system still exists. The earlier hook is put back so that later tests do not write
    // into g_output.
    ~Console()
    {
        qevo::qeSetTraceHook(previous);
        players.unregisterConsoleCommands();
    }
    PlayerSystem players;
    qevo::QeTraceHook previous = nullptr;
};

} // namespace

TEST(PlayerConsoleCommands, Transcript)
{
    Console w;
    struct Line {
        const char* command;
        int result;
        const char* output;
    };
    // The lines share one world and run in order, so earlier ones shape later output: setting mode
    // 2 to 9 3 0 is what makes the listing print 2(9:3:false:Laps). Setting mode 3, which the
    // content lacks, returns 0 and adds no row. Some refusals give 88 and a message, others 0 and
    // silence, as for championship 40.
    const Line lines[] = {
        {"playersawardbadgeset 0 5 3", 0, "Player[0] award badge 5 count = 3\n"},
        {"playersawardbadgeset 1 5 3", 0, "Player[1] award badge 5 count = 3\n"},
        {"playersawardbadgeset 5 5 3", 88, "Some error occured\n\n"},
        {"playersawardbadgeset 12 5 3", 88, "Some error occured\n\n"},
        {"playersunlock 0 2 7", 0, "Player[0] unlocked [2] 7\n"},
        {"playersunlock 0 7 7", 88, "Some error occurred\n\n"},
        {"playerslock 0 2 7", 0, "Player[0] locked [2] 7\n"},
        {"playerslock 3 2 7", 88, "Some error occurred\n\n"},
        {"playerseventposition 0 1 4 3", 0, "Player[0].Career.Championship[1].Current Points = 0\n"},
        {"playerseventposition 0 40 4 3", 0, ""},
        {"playerseventposition 0 1 24 3", 0, ""},
        {"playerseventposition 1 1 4 3", 0, ""},
        {"playerseventmodeoptionsset 0 2 9 3 0", 0, ""},
        {"playerseventmodeoptionsset 0 3 9 3 0", 0, ""},
        {"playerseventmodeoptionsget 0", 0,
         "Player[0].CustomEventOptions =\n  |0(0:0:true :Race)|\n  |1(1:2:true :Mirrored)|\n  |2(9:3:false:Laps)|\n"},
        {"playerseventmodeoptionsget 1", 0, "Player[1].CustomEventOptions =\n"},
        {"playerseventmodeset 4", 0, ""},
        {"playerspresence", 0, "Player[0].ExternalIndex[0].Name = Ada\n"},
        {"playersunlockallcareer 1", 88, "Some error occurred\n\n"},
        {"playersunlockallcareer 0", 0, ""},
        {"playersaddtrophy 0 2 3", 0, ""},
        {"playersaddtrophy 1 2 3", 88, "Some error occurred\n\n"},
        {"playersresetallcareer 0", 0, ""},
        {"playersresetallcareer 5", 88, "Some error occurred\n\n"},
    };
    for (const Line& line : lines) {
        // Cleared for each command, so the comparison sees that command's output alone and one
        // mismatch does not spread to the next lines.
        g_output.clear();
        EXPECT_EQ(int(qevo::QeDebugConsole::execute(line.command)), line.result) << line.command;
        EXPECT_EQ(g_output, line.output) << line.command;
    }
}

TEST(PlayerConsoleCommands, WhatTheCommandsChange)
{
    Console w;
    Player& ada = *w.players.getPlayer(0);
    qevo::QeDebugConsole::execute("playersawardbadgeset 0 5 3");
    // The award shows up in two places, the player's store and the system's log, and both must
    // hold the count of 3.
    EXPECT_EQ(ada.getUnlockables()->valueOf(0, 5), 3u);
    EXPECT_EQ(w.system.unlockCount(0, &ada, 5), 3u);
    qevo::QeDebugConsole::execute("playersunlock 0 2 7");
    EXPECT_TRUE(ada.getUnlockables()->contains(2, 7));
    qevo::QeDebugConsole::execute("playerseventposition 0 1 4 3");
    // The command's numbers are player 0, championship 1, event 4 and position 3; the position
    // goes into the first entry of that event.
    EXPECT_EQ(ada.getCareer()->getRecord(1)->events[4].positions[0], 3);
    qevo::QeDebugConsole::execute("playersunlockallcareer 0");
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(ada.getCareer()->getRecord(i)->locked, 0) << i;
    EXPECT_EQ(ada.getCareer()->getRecord(3)->locked, 1) << "only the listed championships";
    qevo::QeDebugConsole::execute("playersaddtrophy 0 2 3");
    // The argument 3 of getTrophyCount is a trophy grade, not a championship. The command gave
    // championship 2 a trophy of grade 3.
    EXPECT_EQ(ada.getExperience()->getTrophyCount(3), 1u);
    qevo::QeDebugConsole::execute("playersresetallcareer 0");
    EXPECT_EQ(ada.getExperience()->getTrophyCount(3), 0u);
    EXPECT_EQ(ada.getCareer()->getRecord(1)->locked, 0) << "the re-check unlocks what the empty rules allow";
}
