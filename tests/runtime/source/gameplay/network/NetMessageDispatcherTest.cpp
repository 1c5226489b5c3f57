// The network game message dispatcher's local delivery by machine role (a handler that removes
// its own id included), and the race coordinator's driven-here flags. Registration, sending and
// receiving by layout are tested with the session members.
#include "gameplay/network/NetMessageDispatcher.h"

#include "game_event_structure/Player.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetworkSystems.h"

#include <gtest/gtest.h>

#include <vector>

using namespace network;

namespace {

// Transport that reports success and counts calls, which is enough to tell whether a message left
// the machine.
struct Counter : NetMessageTransport {
    uint32_t sends = 0;
    qevo::QEerrno sendBits(int32_t, const uint8_t*, uint32_t) override
    {
        ++sends;
        return qevo::QE_OK;
    }
};

// Registered as the handler's context: handle is static, so it gets its object back from the
// untyped self pointer. Each delivery appends its sender, making the list's length the number of
// times the message was applied.
struct Applied {
    NetMessageDispatcher* dispatcher = nullptr;
    bool unregisterSelf = false;
    std::vector<int32_t> senders;
    static void handle(void* self, const NetGameMessage& message, int32_t sender)
    {
        Applied& applied = *static_cast<Applied*>(self);
        applied.senders.push_back(sender);
        // Removes the registration while the dispatcher is still inside the call that uses it.
        if (applied.unregisterSelf)
            applied.dispatcher->unregisterMessage(message.id);
    }
};

} // namespace

// The local flag asks for delivery on the sending machine as well. Offline it applies the message
// with nothing sent, on the host it applies and sends, and on a client it has no effect: the
// message is sent and not applied until it comes back.
TEST(NetMessageDispatcher, LocalDeliveryAppliesAtOnceOfflineAndOnTheHost)
{
    struct Case {
        int32_t role; // 0 host, 1 client, 2 offline
        bool local;
        bool session;
        size_t applied;
        uint32_t sent;
    };
    // Read {0, true, true, 1, 1} as: host, local delivery wanted, transport present, applied once,
    // sent once. With the flag off, the next row still sends but applies nothing.
    static const Case cases[] = {
        {2, true, false, 1, 0}, {2, false, false, 0, 0}, {0, true, true, 1, 1},
        {0, false, true, 0, 1}, {1, true, true, 0, 1},
    };
    for (const Case& c : cases) {
        // New objects for each row, so counts and registrations don't carry over.
        NetMessageDispatcher dispatcher;
        Counter transport;
        Applied applied;
        if (c.session)
            dispatcher.setTransport(&transport);
        dispatcher.setRole(c.role);
        ASSERT_EQ(dispatcher.registerMessage(uint32_t(WorldObjectMessage::HatRespawn), &Applied::handle, &applied, c.local), qevo::QE_OK);
        NetHatRespawnMessage message;
        netInitMessage(&message, *netMessageLayout(uint32_t(WorldObjectMessage::HatRespawn)));
        EXPECT_EQ(dispatcher.send(NetMessageRecipients{}, message.header), qevo::QE_OK);
        EXPECT_EQ(applied.senders.size(), c.applied) << c.role << " " << c.local;
        EXPECT_EQ(transport.sends, c.sent) << c.role << " " << c.local;
        if (!applied.senders.empty()) {
            // A local delivery names kLocalPeer as sender, so a handler can tell it from a message
            // that arrived from a peer.
            EXPECT_EQ(applied.senders[0], NetMessageDispatcher::kLocalPeer);
        }
    }
}

TEST(NetMessageDispatcher, AHandlerMayRemoveItsOwnIdWhileApplied)
{
    NetMessageDispatcher dispatcher;
    Applied applied;
    applied.dispatcher = &dispatcher;
    applied.unregisterSelf = true;
    ASSERT_EQ(dispatcher.registerMessage(uint32_t(WorldObjectMessage::HatRespawn), &Applied::handle, &applied, true), qevo::QE_OK);
    NetHatRespawnMessage message;
    netInitMessage(&message, *netMessageLayout(uint32_t(WorldObjectMessage::HatRespawn)));
    EXPECT_EQ(dispatcher.send(NetMessageRecipients{}, message.header), qevo::QE_OK);
    // The id has no handler by now, yet sending still succeeds; the single recorded sender shows
    // the second message was not applied.
    EXPECT_EQ(dispatcher.send(NetMessageRecipients{}, message.header), qevo::QE_OK);
    EXPECT_EQ(applied.senders.size(), 1u);
    // 61 is the number of HatRespawn, the id the handler removed.
    EXPECT_FALSE(dispatcher.isRegistered(61));
}

// A group's ids go in all or none: one already taken takes back those registered before it and
// refuses the ids after it; taking a group back leaves another owner's ids where they are.
TEST(NetMessageDispatcher, AGroupRegistersAllOrNoneAndTakesBackOnlyItsOwn)
{
    NetMessageDispatcher dispatcher;
    Applied holder, group;
    const uint32_t take = uint32_t(WorldObjectMessage::HatKartCollision);
    const uint32_t taken = uint32_t(WorldObjectMessage::HatEvent);
    const uint32_t after = uint32_t(WorldObjectMessage::HatRespawn);
    // The occupied id sits in the middle of the group's three, so the test covers both an id added
    // before the clash and one added after it.
    ASSERT_EQ(dispatcher.registerMessage(taken, &Applied::handle, &holder), qevo::QE_OK);

    NetMessageRegistrar refused(dispatcher, &group);
    refused.add(take, &Applied::handle);
    refused.add(taken, &Applied::handle);
    refused.add(after, &Applied::handle);
    // Errors from add are held back until finish, which reports the clash as QE_EEXIST.
    EXPECT_EQ(refused.finish(), qevo::QE_EEXIST);
    EXPECT_FALSE(dispatcher.isRegistered(take));
    EXPECT_FALSE(dispatcher.isRegistered(after));
    ASSERT_TRUE(dispatcher.isRegistered(taken)) << "the holder keeps its id";

    // Frees the id for a moment so that nothing stands in the new group's way; the holder takes it
    // again before the group is removed.
    dispatcher.unregisterMessage(taken);
    NetMessageRegistrar accepted(dispatcher, &group);
    accepted.add(take, &Applied::handle);
    accepted.add(after, &Applied::handle, true);
    ASSERT_EQ(accepted.finish(), qevo::QE_OK);
    ASSERT_EQ(dispatcher.registerMessage(taken, &Applied::handle, &holder), qevo::QE_OK);
    // Removal goes by the context pointer given at registration, so &holder's entry survives
    // although it uses the same handler function.
    dispatcher.unregisterMessagesOf(&group);
    EXPECT_FALSE(dispatcher.isRegistered(take));
    EXPECT_FALSE(dispatcher.isRegistered(after));
    EXPECT_TRUE(dispatcher.isRegistered(taken));
}

// The dispatcher has no session of its own to look at: its role must follow each change of the
// network system's session, including the return to offline (2) when the session is taken away.
TEST(NetMessageDispatcher, TheNetworkSystemGivesItsRoleToTheDispatcher)
{
    NetworkSystemModule network;
    EXPECT_EQ(network.getDispatcher().getRole(), 2);
    LobbySession host;
    network.setLobbySession(&host);
    EXPECT_EQ(network.getDispatcher().getRole(), network.getNetworkRole());
    network.setLobbySession(nullptr);
    EXPECT_EQ(network.getDispatcher().getRole(), 2);
}

TEST(NetRaceCoordinator, LocalPlayersAndLocalComputerDriversAreDrivenHere)
{
    using game::Player;
    game::NetRaceCoordinator coordinator;
    Player local(Player::eTypeProfile), ai(Player::eTypeAI), remote(Player::eTypeRemote),
        remoteAi(Player::eTypeRemoteAI);
    // The six slots not listed are null, like slot 4: an empty slot is not driven here. The same
    // computer driver stands in slots 1 and 5, so flags go by slot and not by player.
    Player* slots[12] = {&local, &ai, &remote, &remoteAi, nullptr, &ai};
    coordinator.prepareRace(slots, 12);
    const bool expected[12] = {true, true, false, false, false, true};
    for (uint32_t slot = 0; slot < 12; ++slot)
        EXPECT_EQ(coordinator.getPlayerFlag(slot), expected[slot]) << slot;
    // One past the last slot answers false instead of reading beyond the flags.
    EXPECT_FALSE(coordinator.getPlayerFlag(12));
    // Slot 2 holds a remote player, so the flag can be raised by hand after preparation.
    coordinator.setPlayerFlag(2);
    EXPECT_TRUE(coordinator.getPlayerFlag(2));
    // Slot 1 was true after the first preparation; with a list of one it must be cleared, not left
    // over.
    coordinator.prepareRace(slots, 1); // a new race: slots past the list are not driven here
    EXPECT_FALSE(coordinator.getPlayerFlag(1));
}

// The coordinator's session state reaches the leaderboards through the network system of the
// moment: none before it exists, its manager once it does, none again after it goes.
TEST(NetRaceCoordinator, TheSessionStateTakesTheNetworkSystemsLeaderboardsAtEachRacesPreparation)
{
    game::NetRaceCoordinator coordinator;
    // Connecting with no network system alive has to leave empty links and not fail.
    coordinator.connectSessionState();
    EXPECT_EQ(coordinator.getSessionState().manager, nullptr);
    EXPECT_EQ(coordinator.getSessionState().localUsers, nullptr) << "no game module, no presence";
    EXPECT_EQ(coordinator.getSessionState().localUserId, 0u);
    game::Player* slots[1] = {};
    {
        // The block limits the module's lifetime, so the coordinator sees it appear and then go.
        NetworkSystemModule network;
        coordinator.prepareRace(slots, 1);
        EXPECT_EQ(coordinator.getSessionState().manager, network.getLeaderboardManager());
        EXPECT_NE(coordinator.getSessionState().manager, nullptr);
    }
    // Preparing again replaces the link; without that the state would keep pointing at the manager
    // of a destroyed module.
    coordinator.prepareRace(slots, 1);
    EXPECT_EQ(coordinator.getSessionState().manager, nullptr);
}
