// The KartEvents component and the kart messages: animation events to kart actions, the
// "FORCEKARTVIS" answer with and without an animation component, and payload layouts.
#include "kart/animation/KartEvents.h"

#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/kart/driving/KartTestWorld.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

using namespace game;
using karttest::KartRace;
using karttest::TestBus;

namespace {

// Includes tyres, wheels, the main body with the internals, and the nose with the parts, so that
// each mesh event tested below has something to act on.
const char* const kMeshParts[] = {"tyre_bl",   "tyre_br",           "tyre_fr",  "tyre_fl",  "wheels_f",
                                  "wheels_b",  "main_body",         "internal_elements", "ds1_nose", "ds2_parts"};

// A kart object: root, kart, model with every mesh group, the events component and optionally
// an animation component, on a bus.
struct KartObject {
    // The animation component is always constructed but becomes a child of the root only on
    // request; otherwise the fourth child slot stays null. Children and parents must be in place
    // before the events component initialises, because it finds the kart and the animation
    // component through them.
    explicit KartObject(bool withMorpheme) : morpheme(objects, nullptr)
    {
        for (const char* part : kMeshParts)
            model.addPart(part);
        EXPECT_EQ(root.allocateChildren(objects, 4), qevo::QE_OK);
        kart = race.join();
        qevo::QeGameComponent* children[] = {kart, &model, &events, withMorpheme ? &morpheme : nullptr};
        for (uint32_t i = 0; i < 4; ++i) {
            root.children[i] = children[i];
            if (children[i] != nullptr)
                children[i]->parent = &root;
        }
        kart->modelComponent = &model;
        qevo::QeGameObjectBuildContext context;
        qevo::QeGameObjectAssetResolver resolver(nullptr);
        EXPECT_EQ(events.initialise(context, resolver), qevo::QE_OK);
        EXPECT_EQ(events.onActivate(), qevo::QE_OK);
    }
    // Deactivates first, while the bus and the animation component still exist, so that both lose
    // their pointer to the events component. The child array then goes back to the pool it came
    // from.
    ~KartObject()
    {
        events.onDeactivate();
        root.freeChildren(objects);
    }
    bool shown(const char* part) const { return model.isPartVisible(model.findPart(part)); }

    // Member order matters: the pool must exist before the animation component that is built on
    // it, and the bus before the events that subscribe to it. Destruction runs in reverse, so both
    // also outlive their users.
    qetest::QeTestPool objects;
    TestBus bus;
    KartRace race;
    Kart* kart = nullptr;
    qevo::QeWorldObjectComponent root{nullptr};
    qevo::QeModelComponent model;
    qevo::QeMorphemeComponent morpheme;
    KartEvents events;
};

// Copies the newest payload out as a typed record, which avoids reading a byte buffer through a
// pointer of another type. At least one message must have been sent, and the size check catches a
// payload of a different kind.
template <class Record>
Record lastRecord(const karttest::TestServices& services)
{
    Record r;
    EXPECT_EQ(services.payloads.back().size(), sizeof(Record));
    std::memcpy(&r, services.payloads.back().data(), sizeof(Record));
    return r;
}

// Remembers which kart reached its release point, so a test can see both that the call came and
// for whom.
struct Carrier : KartCarrier {
    void onReleasePointReached(Kart& kart) override { released = &kart; }
    Kart* released = nullptr;
};

} // namespace

TEST(KartEvents, ListensToTheNetworkAndTheBusOnlyWhileActive)
{
    KartObject object(true);
    EXPECT_EQ(object.events.morpheme, &object.morpheme);
    EXPECT_EQ(object.events.kart, object.kart);
    EXPECT_EQ(object.morpheme.getListenerCount(), 1u);
    // The kart's motion block listens to the bus too; only the events' subscription counts here.
    auto ofEvents = [&object] {
        std::vector<MessageSubscription*> own;
        for (MessageSubscription* s : object.bus.subscriptions)
            if (s->target == &object.events)
                own.push_back(s);
        return own;
    };
    ASSERT_EQ(ofEvents().size(), 1u);
    EXPECT_EQ(ofEvents()[0]->priority, 0xffff);
    // KartObject's destructor deactivates once more after this, so onDeactivate has to tolerate a
    // second call.
    object.events.onDeactivate();
    EXPECT_EQ(object.morpheme.getListenerCount(), 0u);
    EXPECT_TRUE(ofEvents().empty());
}

TEST(KartEvents, MeshEventsHideAndShowTheirGroups)
{
    struct Case {
        uint32_t event;
        const char* part;   // one part of the group
        const char* other;  // a part of another group, untouched
        bool visible;
    };
    static const Case cases[] = {
        {161, "tyre_fl", "main_body", false},   {174, "wheels_b", "main_body", true},
        {167, "internal_elements", "ds1_nose", false}, {180, "main_body", "ds1_nose", true},
        {170, "ds2_parts", "tyre_br", false},   {183, "ds1_nose", "tyre_br", true},
    };
    KartObject object(true);
    for (const Case& c : cases) {
        // Every group starts in the opposite state, so a change and an unwanted change both show.
        // For event 161 everything is visible first; then "tyre_fl" must be hidden while
        // "main_body" stays.
        kartSetMeshGroupsVisible(&object.model, KART_MESHES_ALL, !c.visible);
        object.events.onAnimationEvent(c.event);
        EXPECT_EQ(object.shown(c.part), c.visible) << c.event;
        EXPECT_EQ(object.shown(c.other), !c.visible) << c.event;
    }
}

// Kinds 1 and 8 give variant 0, kinds 0 and 7 give variant 1, and the others tried here give 2.
// The sound is the same for each, and no animation component is needed.
TEST(KartEvents, BubbleBurstVariantFollowsTheBubbleKindAndPlaysItsSound)
{
    struct Case {
        uint32_t kind;
        uint32_t variant;
    };
    static const Case cases[] = {{1, 0}, {8, 0}, {0, 1}, {7, 1}, {2, 2}, {6, 2}, {9, 2}};
    KartObject object(false);
    for (const Case& c : cases) {
        object.kart->bubbleKind = c.kind;
        // The event clears this flag, so it is raised again for each case.
        object.kart->bubbleShown = 1;
        object.events.onAnimationEvent(KART_EVENT_BUBBLE_BURST);
        EXPECT_EQ(object.kart->vfx.pendingBurst, c.variant) << c.kind;
        EXPECT_EQ(object.kart->bubbleShown, 0) << c.kind;
        EXPECT_EQ(object.race.services.sounds.back(), 204967607u);
    }
}

TEST(KartEvents, BottleEventsNameTheirKart)
{
    KartObject object(true);
    object.events.onAnimationEvent(KART_EVENT_BOTTLE_ON);
    EXPECT_EQ(object.race.services.sent.back(), "BOTTLEON");
    ASSERT_EQ(object.race.services.payloads.back().size(), sizeof(KartMessage));
    KartMessage sent;
    std::memcpy(&sent, object.race.services.payloads.back().data(), sizeof sent);
    EXPECT_EQ(sent.kart, object.kart) << "every kart's bottle raises the message: it says whose";
    object.events.onAnimationEvent(KART_EVENT_BOTTLE_OFF);
    EXPECT_EQ(object.race.services.sent.back(), "BOTTLEOFF");
    const size_t count = object.race.services.sent.size();
    // Neither an unknown event number nor a release without a carrier may send a message, so the
    // count taken just before must not move.
    object.events.onAnimationEvent(999);
    object.events.onAnimationEvent(KART_EVENT_ROCKET_RELEASE); // nothing carries the kart
    EXPECT_EQ(object.race.services.sent.size(), count);
}

// The pending boost works as a one-shot: the event turns it into the current boost and clears it.
// Without a player it is kept instead of dropped, so the same boost can still start once a player
// is set.
TEST(KartEvents, BoostEventStartsThePendingBoostOfAKartWithAPlayer)
{
    KartObject object(true);
    object.kart->pendingBoost = 0x2000002;
    object.events.onAnimationEvent(KART_EVENT_BOOST);
    EXPECT_EQ(object.race.services.countSent("BOOSTAPPLIED"), 0) << "no player: nothing starts";
    EXPECT_EQ(object.kart->pendingBoost, 0x2000002u);

    Player player;
    object.kart->setPlayer(&player);
    object.events.onAnimationEvent(KART_EVENT_BOOST);
    const BoostAppliedMessage m = lastRecord<BoostAppliedMessage>(object.race.services);
    EXPECT_EQ(m.boost, 0x2000002u);
    EXPECT_EQ(m.kart, object.kart);
    EXPECT_EQ(m.started, 1);
    EXPECT_EQ(object.kart->pendingBoost, 0u);
    EXPECT_EQ(object.kart->boostKind, 0x2000002u);
    object.events.onAnimationEvent(KART_EVENT_BOOST);
    EXPECT_EQ(object.race.services.countSent("BOOSTAPPLIED"), 1) << "nothing pending any more";
    // The player was declared after the kart object and is destroyed first, so the kart has to
    // release it here.
    object.kart->setPlayer(nullptr);
}

TEST(KartEvents, RocketReleaseReachesTheCarrier)
{
    KartObject object(true);
    Carrier carrier;
    object.kart->bottleRocket = &carrier;
    object.events.onAnimationEvent(KART_EVENT_ROCKET_RELEASE);
    EXPECT_EQ(carrier.released, object.kart);
}

// The request goes out as a message and comes back through the events component's bus
// subscription, so it works with no animation component. Case 1 hides the kart; the next two ask
// for "visible" with other indices, so a missing index check would show kart 0 again; the last
// case really does.
TEST(KartEvents, ForceKartVisWorksWithoutAnAnimationComponent)
{
    struct Case {
        uint32_t index;
        bool visible;
        bool expectShown; // the listed kart 0 afterwards
    };
    // Index 7 is a free slot and 12 names no kart: both are ignored.
    static const Case cases[] = {{0, false, false}, {7, true, false}, {12, true, false}, {0, true, true}};
    KartObject object(false);
    EXPECT_EQ(object.events.morpheme, nullptr);
    // The cases address this kart by index 0, so that has to hold before their results mean
    // anything.
    ASSERT_EQ(object.race.module.indexOfKart(object.kart), 0u);
    for (const Case& c : cases) {
        kartSendForceVisibility(*object.kart, c.index, c.visible);
        for (const char* part : kMeshParts)
            EXPECT_EQ(object.shown(part), c.expectShown) << c.index << " " << part;
    }
}

// Nothing calls onDeactivate here, so the destructor alone must remove the subscription. The inner
// scope ends the component while the bus is still alive to be checked.
TEST(KartEvents, TheDestructorCancelsItsSubscription)
{
    TestBus bus;
    {
        KartEvents events;
        events.onActivate();
        EXPECT_EQ(bus.subscriptions.size(), 1u);
    }
    EXPECT_TRUE(bus.subscriptions.empty());
}

// The first checks fix only the order of the fields, while KartMessage must also have its kart
// directly after the header, with no gap. The senders are then called and their records read back
// by type, which ties the layouts to what is really sent.
TEST(KartMessages, PayloadFieldsComeInTheirOrder)
{
    EXPECT_LT(offsetof(BoostAppliedMessage, boost), offsetof(BoostAppliedMessage, kart));
    EXPECT_LT(offsetof(BoostAppliedMessage, kart), offsetof(BoostAppliedMessage, started));
    EXPECT_LT(offsetof(WrongWayMessage, wrongWay), offsetof(WrongWayMessage, kart));
    EXPECT_EQ(offsetof(KartMessage, kart), sizeof(GameMessageHeader));

    KartRace race;
    Kart* kart = race.join();
    kartSendWrongWay(*kart, true);
    const WrongWayMessage w = lastRecord<WrongWayMessage>(race.services);
    EXPECT_EQ(w.wrongWay, 1);
    EXPECT_EQ(w.kart, kart);

    kartSendTrackPosition(*kart, 3, 3);
    EXPECT_EQ(race.services.countSent("TRACKPOSITIONCHANGED"), 0) << "no change, no message";
    // Position 0 is a valid new position and must be sent like any other; only equal old and new
    // values suppress the message.
    kartSendTrackPosition(*kart, 3, 0);
    const TrackPositionMessage t = lastRecord<TrackPositionMessage>(race.services);
    EXPECT_EQ(t.kart, kart);
    EXPECT_EQ(t.oldPosition, 3u);
    EXPECT_EQ(t.newPosition, 0u);

    kartSendBoostApplied(*kart, 0x40000020, false);
    const BoostAppliedMessage b = lastRecord<BoostAppliedMessage>(race.services);
    EXPECT_EQ(b.boost, 0x40000020u);
    EXPECT_EQ(b.started, 0);
}

// The team modifier alone does nothing; the kind of boost decides. Boost 0x10 leaves the state
// machine at 0, while 0x2000004 moves it to state 3 and puts the wheels in the ghost collision
// group.
TEST(KartEvents, ABoostGhostTeamModifierGhostsTheKartForItsTime)
{
    KartRace race;
    Kart* kart = race.join();
    Player player;
    kart->setPlayer(&player);
    kart->teamModifierBits = 0x1000;
    kart->pendingBoost = 0x10; // tiny: no ghost time
    kart->startPendingBoost();
    EXPECT_EQ(kart->stateMachine.state, 0u);
    kart->pendingBoost = 0x2000004;
    kart->startPendingBoost();
    EXPECT_EQ(kart->stateMachine.state, 3u) << "ghosted with its timer running";
    EXPECT_EQ(kart->physics.wheelGroup, KartStateMachine::kGhostCollisionGroup);
    kart->stateMachine.update(0.0f); // no tuning loaded: the ghost time is 0 and runs out at once
    EXPECT_EQ(kart->stateMachine.state, 1u);
    kart->setPlayer(nullptr);
}
