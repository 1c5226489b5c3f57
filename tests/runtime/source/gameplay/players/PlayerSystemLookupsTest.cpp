// The player system's look-ups, local orders, phases and local profile entries.
#include "gameplay/players/PlayerSystems.h"

#include <gtest/gtest.h>

#include <vector>

using namespace game;

TEST(PlayerSystemLookups, FindPlayerByIdComparesTheLow16Bits)
{
    PlayerSystem system;
    system.addPlayer(Player::eTypeAI, nullptr)->playerId = 4;
    Player* five = system.addPlayer(Player::eTypeRemote, nullptr);
    five->playerId = 5;
    EXPECT_EQ(system.findPlayerById(5), five);
    // 0xABCD0005 keeps only 0x0005 in its low 16 bits and so finds player 5. 0x50000 has zeros
    // there, and neither player has the id 0.
    EXPECT_EQ(system.findPlayerById(0xABCD0005u), five);
    EXPECT_EQ(system.findPlayerById(0x50000u), nullptr);
}

TEST(PlayerSystemLookups, LocalOrdersFollowTheLocalIndexes)
{
    struct Case {
        std::vector<int32_t> indexes, orders;
    };
    // The order is a rank among the local players. Indexes 2, 0, 7 give 1, 0, 2. With five players
    // the ranks 0 to 3 are handed out and the highest index, 7, gets -1. A player at -1 is not
    // counted below the others, so index 1 in the last case still ranks 0.
    const Case cases[] = {
        {{2, 0, 7}, {1, 0, 2}},
        {{2, 0, 7, 3, 5}, {1, 0, -1, 2, 3}},
        {{-1, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        PlayerSystem system;
        // The 9 is a leftover value: assigning must reset it to -1 for a computer driver, not
        // merely skip that player. Being added first, this driver takes slot 0, so the local
        // players start at slot 1.
        system.addPlayer(Player::eTypeAI, nullptr)->localOrder = 9;
        for (int32_t index : c.indexes)
            system.addPlayer(Player::eTypeProfile, nullptr)->setLocalIndex(index);
        system.assignTeamSlots();
        EXPECT_EQ(system.getPlayer(0)->localOrder, -1);
        for (uint32_t i = 0; i < c.orders.size(); ++i)
            EXPECT_EQ(system.getPlayer(i + 1)->localOrder, c.orders[i]) << i;
    }
}

TEST(PlayerSystemLookups, LocalIndicesRankTheLocalPlayersByPadSlot)
{
    PlayerSystem system;
    Player* computer = system.addPlayer(Player::eTypeAI, nullptr);
    // A computer driver is given an index on purpose, to show that ranking the pads takes it away
    // again.
    computer->setLocalIndex(5);
    Player* onTwo = system.addPlayer(Player::eTypeProfile, nullptr);
    Player* onZero = system.addPlayer(Player::eTypeProfile, nullptr);
    Player* padless = system.addPlayer(Player::eTypeProfile, nullptr);
    onTwo->perPadWords[1] = 7;
    // The last two arguments are the pad slot and the local user, which the look-ups below search
    // by. Each call ranks the players again, so the result does not depend on the order in which
    // pads are set.
    system.setPad(*onTwo, nullptr, 2, 1);
    system.setPad(*onZero, nullptr, 0, 0);
    system.setPad(*padless, nullptr, -1, -1);
    // Only the player on pad slot 0 ranks below pad slot 2. The padless one is not counted, and it
    // shares index 0 with the player on pad slot 0.
    EXPECT_EQ(onTwo->getLocalIndex(), 1);
    EXPECT_EQ(onZero->getLocalIndex(), 0);
    EXPECT_EQ(padless->getLocalIndex(), 0) << "no pad: nobody ranks below it";
    EXPECT_EQ(computer->getLocalIndex(), -1);
    EXPECT_EQ(onTwo->perPadWords[1], 0u) << "a pad change clears the per-pad words";
    EXPECT_EQ(system.findPlayerByPadSlot(2), onTwo);
    EXPECT_EQ(system.findPlayerByLocalUser(0), onZero);

    system.removePlayer(onZero->slotIndex);
    EXPECT_EQ(onTwo->getLocalIndex(), 0) << "a removal ranks the rest again";
    EXPECT_EQ(system.findPlayerByPadSlot(0), nullptr);
    EXPECT_EQ(system.findPlayerByLocalUser(0), nullptr);
}

TEST(PlayerSystemLookups, ARemotePlayerNeverMatchesALocalLookup)
{
    PlayerSystem system;
    static const int device = 0;
    // The remote player gets the very values each look-up searches for, so its type alone can be
    // what keeps it from matching.
    Player* remote = system.addPlayer(Player::eTypeRemote, &device);
    remote->setLocalIndex(0);
    remote->localOrder = 0;
    remote->slotKey = 3;
    remote->inputController = 1;
    EXPECT_EQ(system.findPlayerByLocalIndex(0), nullptr);
    EXPECT_EQ(system.findPlayerByController(0), nullptr);
    EXPECT_EQ(system.findPlayerByInputDevice(&device), nullptr);
    EXPECT_EQ(system.findPlayerByInputController(1), nullptr);
    EXPECT_EQ(system.findPlayerBySlotKey(3), nullptr);
    // The local player sits in a later slot with the same index, device and key. The search must
    // therefore pass over the remote match and go on instead of stopping there.
    Player* local = system.addPlayer(Player::eTypeProfile, &device);
    local->setLocalIndex(0);
    local->slotKey = 3;
    EXPECT_EQ(system.findPlayerByLocalIndex(0), local);
    EXPECT_EQ(system.findPlayerByInputDevice(&device), local);
    EXPECT_EQ(system.findPlayerBySlotKey(3), local);
}

TEST(PlayerSystemLookups, CountsAndDriverChecks)
{
    PlayerSystem system;
    system.addPlayer(Player::eTypeProfile, nullptr)->driverChoice = 24;
    system.addPlayer(Player::eTypeAI, nullptr)->driverChoice = 3;
    system.addPlayer(Player::eTypeRemote, nullptr)->driverChoice = 7;
    // Counting goes by exact type: the computer driver here is not a remote one, so that count
    // stays 0.
    EXPECT_EQ(system.countPlayersOfKind(Player::eTypeProfile), 1u);
    EXPECT_EQ(system.countPlayersOfKind(Player::eTypeRemoteAI), 0u);
    EXPECT_TRUE(system.isDriverTaken(7));
    EXPECT_FALSE(system.isDriverTaken(3)); // computer drivers do not hold a choice
    EXPECT_TRUE(PlayerSystem::hasSpecialDriver(*system.getPlayer(0)));
    // Only the address matters: an override that is set makes the check false for driver 24, and
    // clearing the overrides brings the result back without touching the driver choice.
    static const int data = 0;
    system.getPlayer(0)->overrideData = &data;
    system.getPlayer(0)->overrideIndex = 2;
    EXPECT_FALSE(PlayerSystem::hasSpecialDriver(*system.getPlayer(0)));
    system.clearOverrides();
    EXPECT_TRUE(PlayerSystem::hasSpecialDriver(*system.getPlayer(0)));
}

TEST(PlayerSystemPhases, APhaseChangeReachesOccupiedSlotsOnly)
{
    PlayerSystem system;
    Player* follower = system.addPlayer(Player::eTypeProfile, nullptr);
    follower->followsRacePhase = true;
    Player* other = system.addPlayer(Player::eTypeAI, nullptr);
    // 33 is a marker that none of the phase calls below sets, so finding it again at the end shows
    // that the free slot was never written.
    system.getPlayer(5)->phase = 33; // a free slot
    system.enterRacePhase();
    // Entering the race sets the state only for the player who follows the race phase; the other
    // one keeps 0. The front end phase further down sets the state of that other player as well.
    EXPECT_EQ(follower->phase, 1);
    EXPECT_EQ(follower->state, 1);
    EXPECT_EQ(other->state, 0);
    system.enterTimeTrialPhase();
    EXPECT_EQ(other->phase, 2);
    system.enterFrontEndPhase();
    EXPECT_EQ(other->state, 1);
    system.leavePhase();
    // Leaving is a phase of its own, number 4, and is passed on to the players like the ones
    // before it.
    EXPECT_EQ(system.getPhase(), 4);
    EXPECT_EQ(follower->phase, 4);
    EXPECT_EQ(system.getPlayer(5)->phase, 33);
}

TEST(ProfileSlots, ReleaseOfMinusOneChangesNothing)
{
    ProfileSlots slots;
    static const int user = 0;
    for (uint32_t i = 0; i < ProfileSlots::kEntryCount; ++i) {
        // The states alternate 5, 6, 5, 6 and every entry has the same user, so releasing one
        // entry can affect the others.
        slots.getEntry(i)->state = 5 + int32_t(i % 2);
        slots.getEntry(i)->user = &user;
    }
    slots.getRequest().state = 1;
    // Valid entries are 0 to 3, so 4 is the first number past the end. A refused release returns
    // -1 and must leave both the entries and the outstanding request alone.
    for (int32_t bad : {-1, 4, 99}) {
        EXPECT_EQ(slots.release(bad), -1);
        EXPECT_EQ(slots.getEntry(0)->state, 5);
        EXPECT_EQ(slots.getRequest().state, 1);
    }
    // A valid release returns the entry's own number, frees that entry and also ends the
    // outstanding request.
    EXPECT_EQ(slots.release(2), 2);
    EXPECT_EQ(slots.getEntry(2)->state, 0);
    EXPECT_EQ(slots.getEntry(3)->state, 1); // the same user's other entries leave use
    EXPECT_EQ(slots.getRequest().state, 0);
}

TEST(ProfileSlots, MarkClearAndRequests)
{
    PlayerSystem system;
    ProfileSlots& slots = system.getRequestTracker();
    // The values are never read. Two separate objects have different addresses, which is enough to
    // stand for two users.
    static const int a = 0, b = 0;
    slots.getEntry(0)->user = &a;
    slots.getEntry(0)->state = 6;
    slots.getEntry(1)->user = &b;
    slots.getEntry(1)->state = 3;
    slots.getEntry(2)->user = &b;
    slots.getEntry(2)->state = 5;
    // Entry 1 in state 3 is emptied, while the entries in states 5 and 6 keep theirs. So what
    // counts is the state and not the user, since entries 1 and 2 belong to the same one.
    slots.clearOthers();
    EXPECT_EQ(slots.getEntry(1)->state, 0);
    EXPECT_EQ(slots.getEntry(2)->state, 5);
    // The flag decides how far marking goes: with false the user's entry drops to state 1, with
    // true it is emptied to state 0 and loses its storage slot. The other user's entry is not
    // touched.
    slots.markUser(&b, false);
    EXPECT_EQ(slots.getEntry(2)->state, 1);
    EXPECT_EQ(slots.getEntry(0)->state, 6);
    slots.markUser(&a, true);
    EXPECT_EQ(slots.getEntry(0)->state, 0);
    EXPECT_EQ(slots.getEntry(0)->storageSlot, -1);

    Player* invited = system.addPlayer(Player::eTypeProfile, nullptr);
    system.invitedInputPlayer = invited;
    // The request takes over the invited player: the tracker block now holds it and the system's
    // own pointer is cleared, so a later request cannot pick up the same invitation.
    system.requestProfile(2, 40);
    EXPECT_TRUE(slots.isRequestActive());
    EXPECT_EQ(system.getTrackerBlock().player, invited);
    EXPECT_EQ(system.invitedInputPlayer, nullptr);
    system.getTrackerBlock().state = 6;
    EXPECT_FALSE(slots.isRequestActive());

    EXPECT_FALSE(system.hasPendingRequests());
    system.incrementPending();
    EXPECT_TRUE(system.hasPendingRequests());
    system.decrementPending();
    // One decrement more than there were increments must still read as nothing pending.
    system.decrementPending();
    EXPECT_FALSE(system.hasPendingRequests());
}

// A sign-in takes the pending device into the tracker; the next update lands it: an exclusive
// one in entry 0 as the lead profile, another in the first free entry, none when all are taken.
TEST(SignInTracker, TheNextUpdateLandsTheRequestOfThePendingDevice)
{
    PlayerSystem system;
    ProfileSlots& tracker = system.getRequestTracker();
    static const int padA = 0, padB = 0, padC = 0;
    system.setPendingSignInDevice(&padA, 2);
    // The request only records the sign-in. Entry 0 is filled by the following update, so the
    // system stays busy between the two calls.
    system.requestSignIn(true, 1);
    EXPECT_TRUE(system.isSignInBusy());
    EXPECT_EQ(system.getPendingSignInDevice(), nullptr) << "taken by the request";
    system.update(0.0f);
    EXPECT_FALSE(system.isSignInBusy());
    EXPECT_EQ(tracker.getEntry(0)->state, ProfileSlots::kLeadProfile);
    EXPECT_EQ(tracker.getEntry(0)->storageSlot, 2);
    EXPECT_EQ(tracker.getEntry(0)->user, &padA);
    EXPECT_TRUE(tracker.changed);

    // Entry 0 holds the lead profile and entry 1 is marked as in use, which makes entry 2 the
    // first free one for the second pad.
    tracker.getEntry(1)->state = ProfileSlots::kHasPlayer;
    system.setPendingSignInDevice(&padB, 1);
    system.requestSignIn(false, 1);
    system.update(0.0f);
    EXPECT_EQ(tracker.getEntry(2)->state, ProfileSlots::kSignedIn) << "the first free entry";
    EXPECT_EQ(tracker.getEntry(2)->user, &padB);

    tracker.getEntry(3)->state = ProfileSlots::kHasPlayer;
    // With entry 3 taken as well, all four are in use. The flag is still set from the earlier
    // landings and has to be lowered, or the check after the update would prove nothing.
    tracker.changed = false;
    system.setPendingSignInDevice(&padC, 3);
    system.requestSignIn(false, 1);
    system.update(0.0f);
    EXPECT_FALSE(system.isSignInBusy()) << "no free entry: the request still ends";
    EXPECT_FALSE(tracker.changed);
    EXPECT_EQ(tracker.findEntry(&padC, ProfileSlots::kSignedIn), -1);

    // A profile request is not a sign-in: the update leaves it outstanding.
    system.requestProfile(2, 40);
    system.update(0.0f);
    EXPECT_TRUE(system.isSignInBusy());
}

// Signing out goes by device: the entries of the other player's pad leave use, the lead's stay.
TEST(SignInTracker, SigningOutTheOtherPlayerGoesByItsDevice)
{
    PlayerSystem system;
    static const int leadPad = 0, otherPad = 0;
    Player* lead = system.addPlayer(Player::eTypeProfile, &leadPad);
    system.addPlayer(Player::eTypeProfile, &otherPad);
    system.setLeadPlayer();
    EXPECT_EQ(system.getLeadPlayer(), lead);
    ProfileSlots& tracker = system.getRequestTracker();
    tracker.getEntry(0)->user = &leadPad;
    tracker.getEntry(0)->state = ProfileSlots::kLeadProfile;
    tracker.getEntry(1)->user = &otherPad;
    tracker.getEntry(1)->state = ProfileSlots::kHasPlayer;
    // The call names no device. It finds the local player who is not the lead and signs out that
    // player's pad, so the lead must be set first.
    system.signOutOtherPlayer();
    EXPECT_EQ(tracker.getEntry(0)->state, ProfileSlots::kLeadProfile);
    EXPECT_EQ(tracker.getEntry(1)->state, ProfileSlots::kSignedOut);
    // With the reset flag, entry 1 is emptied too although it belongs to the other pad. Without
    // it, as in the call above, an entry is only marked signed out.
    system.markSignedOut(&leadPad, true);
    EXPECT_EQ(tracker.getEntry(0)->state, ProfileSlots::kFree) << "the reset empties every entry first";
    EXPECT_EQ(tracker.getEntry(1)->state, ProfileSlots::kFree);
}

TEST(PlayerSystemFlow, ReadyStateAndOverrideName)
{
    PlayerSystem system;
    system.onFlowReady();
    // The ready state 3 needs two things at once: a main local player and flags[2] at 0. Each is
    // left unmet in turn, and the word stays 0 until both hold.
    EXPECT_EQ(system.stateWord, 0); // no main local player yet
    system.mainLocalPlayer = system.addPlayer(Player::eTypeProfile, nullptr);
    system.flags[2] = 1;
    system.onFlowReady();
    EXPECT_EQ(system.stateWord, 0);
    system.flags[2] = 0;
    system.onFlowReady();
    EXPECT_EQ(system.stateWord, 3);
    // The name is cut to its first 12 characters, so "a_name_longer_than_twelve" is kept as
    // "a_name_longe".
    system.setOverrideName("a_name_longer_than_twelve");
    EXPECT_STREQ(system.getOverrideName(), "a_name_longe");
    system.onPlayerPhaseChanged(*system.mainLocalPlayer, 17, 2);
    EXPECT_EQ(system.mainLocalPlayer->phase, 17);
    system.onEnterMainMenu();
    // Joining the flags with OR gives 0 only if each of the three is 0, so one comparison covers
    // them all.
    EXPECT_EQ(system.flags[0] | system.flags[1] | system.flags[2], 0);
}
