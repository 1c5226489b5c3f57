// The "Morpheme" component on an object built from a template: the boost request's event 51
// end to end, the template attribute's refusals, control parameters and requests, listeners, the
// pose handed to the model and bindings through bone maps, the bone-name link, objects without a
// model, the skeleton's debug drawing, the activation bits, the name look-up an instance keeps and
// the last update's motion.
#include "engine/systems/morpheme/QeMorphemeComponent.h"

#include "MorphemeTestWorld.h"
#include "renderer/device/debug/QeDebugDrawContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace qevo;
using namespace morphtest;

namespace {

// One frame at 60 Hz, so the loop counts below read as time: 24 frames are 0.4 s, 30 are 0.5 s, 60
// are 1 s and 90 are 1.5 s.
const double kDt = 1.0 / 60.0;

// A listener's record. names[i] belongs to events[i] and holds its own copy of the text, so a
// check on it does not depend on how long the pointer inside the event stays good.
struct EventLog {
    std::vector<QeMorphemeEvent> events;
    std::vector<std::string> names;
    // Listeners are registered as a function and a user pointer, hence the static function. The
    // user pointer has to be an EventLog that outlives the updates it listens to.
    static void onEvent(void* user, const QeMorphemeEvent& event)
    {
        EventLog* log = static_cast<EventLog*>(user);
        log->events.push_back(event);
        // A std::string cannot be built from a null pointer, so an event without a name is stored
        // as an empty string, which also keeps the two vectors the same length.
        log->names.push_back(event.name != nullptr ? event.name : "");
    }
    // Counts events of kind 1 only. Duration events arrive with kind 0, so one that carried the
    // same user id would not be counted.
    size_t count(uint32_t userId) const
    {
        size_t n = 0;
        // The conditional binds last: both comparisons are joined first, and the whole then adds 1
        // or 0.
        for (const QeMorphemeEvent& e : events)
            n += e.userId == userId && e.kind == 1 ? 1 : 0;
        return n;
    }
};

// Counts the root-motion callbacks but keeps only the latest translation; the pose and the
// rotation passed along are ignored.
struct MotionLog {
    int calls = 0;
    QeVector4 translation{};
    static void onRootMotion(void* user, QeRnSkeletonPose&, const QeVector4& t, const QeQuaternion&)
    {
        MotionLog* log = static_cast<MotionLog*>(user);
        ++log->calls;
        log->translation = t;
    }
};

class MorphemeComponentTest : public MorphemeWorld {
protected:
    void SetUp() override
    {
        MorphemeWorld::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test here runs without
        // its network. The base SetUp has to come first because the loading relies on the world it
        // prepares.
        ASSERT_NE(loadNetwork("kart_driver", kKartDriver), nullptr);
        setNetwork(kKartDriver);
    }
};

} // namespace

TEST_F(MorphemeComponentTest, TheBoostRequestDeliversEvent51ToAListenerExactlyOnce)
{
    TestObject& object = spawn({"pelvis", "head"});
    QeMorphemeComponent& morph = *object.component;
    EventLog log;
    ASSERT_EQ(morph.addListener({&EventLog::onEvent, &log}), QE_OK);
    // The id is signed because an unknown name gives -1. Zero is a valid id, hence the check for
    // at least 0.
    const int32_t boost = morph.findNetworkId("boost");
    ASSERT_GE(boost, 0);
    ASSERT_TRUE(morph.sendRequest(boost, true));
    // Runs well past the event at 0.5 s in the clip, so a second delivery would show up in the
    // count as well as a missing one.
    for (int frame = 0; frame < 90; ++frame)
        module->update(kDt);
    ASSERT_EQ(log.count(51), 1u);
    for (const QeMorphemeEvent& e : log.events) {
        if (e.userId != 51)
            continue;
        EXPECT_STREQ(e.name, "boost_start");
        EXPECT_EQ(e.kind, 1u);
        EXPECT_EQ(e.values[0], 1.0f);
        EXPECT_NEAR(e.values[1], 0.5f, 1e-5f) << "the event's clip time";
        // words[0] is wider than a node id, so the id is cast up to let both sides compare as
        // uint32_t.
        EXPECT_EQ(e.words[0], uint32_t(an::anNetworkFindNode(an::anInstanceNetwork(morph.getInstance()), "boost")))
            << "the source node";
        EXPECT_EQ(e.words[1], 0u) << "no completed loop yet";
    }
}

TEST_F(MorphemeComponentTest, TheNetworkAttributeMustNameANetworkAsset)
{
    struct Case {
        const char* what;
        std::string network; // "" leaves the attribute out
        QEerrno expect;
    };
    // The two refusals differ: an attribute that is absent gives QE_ENOATTR, while one that is
    // present but does not lead to a network gives QE_EDOOFUS, whether the id belongs to another
    // kind of asset or to none.
    const Case cases[] = {
        {"missing", "", QE_ENOATTR},
        {"an animation asset", std::to_string(clipId("kart_driver", "idle")), QE_EDOOFUS},
        {"no asset at all", "12345", QE_EDOOFUS},
        {"the network", std::to_string(kKartDriver), QE_OK},
    };
    for (const Case& c : cases) {
        // Values written by an earlier row must not leak into the next, so the list is made anew
        // for each row. The template has to be pointed at the new list, as its old pointer refers
        // to the destroyed one.
        scopes->destroy();
        scopes = QeValueList::create(objectPool);
        objectTemplate.defaults = scopes;
        if (!c.network.empty())
            setNetwork(c.network.c_str());
        QEerrno err = QE_OK;
        // build hands back an object even when it reports an error, so the failed rows can still
        // look at the component and must destroy the object too.
        TestObject& object = build({}, &err);
        EXPECT_EQ(err, c.expect) << c.what;
        EXPECT_EQ(object.component->getInstance() != nullptr, c.expect == QE_OK) << c.what;
        destroy(object);
    }
}

TEST_F(MorphemeComponentTest, ControlParametersAndRequestsWithUnknownNamesDoNothing)
{
    TestObject& object = spawn();
    QeMorphemeComponent& morph = *object.component;
    EXPECT_EQ(morph.findControlParameter("no_such_parameter"), QeMorphemeComponent::kNoNode);
    EXPECT_EQ(morph.findControlParameter(nullptr), QeMorphemeComponent::kNoNode);
    EXPECT_EQ(morph.findNetworkId("no_such_request"), -1);
    EXPECT_FALSE(morph.sendRequest(-1, true));
    const uint16_t speed = morph.findControlParameter("speed");
    ASSERT_NE(speed, QeMorphemeComponent::kNoNode);
    // Writing to kNoNode has to be harmless, since that is what a failed look-up returns and
    // callers may pass it straight on.
    morph.setFloatParameter(QeMorphemeComponent::kNoNode, 5.0f);
    morph.setVectorParameter(QeMorphemeComponent::kNoNode, {1, 2, 3, 0});
    // Starts at -1 so that the expected default of 0 can only come from the read itself.
    float value = -1.0f;
    ASSERT_TRUE(an::anInstanceGetFloat(morph.getInstance(), speed, &value));
    EXPECT_EQ(value, 0.0f) << "the default stays";

    // A known parameter drives the state machine: above 0.5 the kart runs.
    const uint16_t run = an::anNetworkFindNode(an::anInstanceNetwork(morph.getInstance()), "run");
    morph.setFloatParameter(speed, 1.0f);
    // Half a second of updates gives the state machine time to leave its first state and settle in
    // the new one before the active state is compared.
    for (int frame = 0; frame < 30; ++frame)
        module->update(kDt);
    EXPECT_EQ(an::anInstanceActiveState(morph.getInstance()), run);
    const uint16_t aim = morph.findControlParameter("aim");
    ASSERT_NE(aim, QeMorphemeComponent::kNoNode);
    morph.setVectorParameter(aim, {1, 2, 3, 0});
    float xyz[3] = {};
    ASSERT_TRUE(an::anInstanceGetVector(morph.getInstance(), aim, xyz));
    EXPECT_EQ(xyz[0], 1.0f);
    EXPECT_EQ(xyz[2], 3.0f);
}

TEST_F(MorphemeComponentTest, WithoutAnInstanceEveryGameOperationDoesNothing)
{
    // Constructed directly with a module but never built from a template, so it has no network
    // instance. The calls below must cope with that by themselves.
    QeMorphemeComponent lone(objectPool, module.get());
    EXPECT_EQ(lone.findControlParameter("speed"), QeMorphemeComponent::kNoNode);
    EXPECT_EQ(lone.findNetworkId("boost"), -1);
    EXPECT_FALSE(lone.sendRequest(0, true));
    lone.setFloatParameter(0, 1.0f);
    lone.postUpdate(kDt);
    QeVector4 t;
    QeQuaternion r;
    // Both outputs must be written even without an instance: the motion at rest is a zero
    // translation and the identity rotation, whose w is 1.
    lone.getMotion(&t, &r);
    EXPECT_EQ(t.z, 0.0f);
    EXPECT_EQ(r.w, 1.0f);
}

TEST_F(MorphemeComponentTest, ActivationBitsDriveTheirNodePairsOnChangeOnly)
{
    TestObject& object = spawn();
    QeMorphemeComponent& morph = *object.component;
    const uint16_t speed = morph.findControlParameter("speed");
    ASSERT_NE(speed, QeMorphemeComponent::kNoNode);
    // The check inside does not stop the test; if the read fails, -1 is returned, which matches no
    // expected value in the table.
    auto speedValue = [&]() {
        float value = -1.0f;
        EXPECT_TRUE(an::anInstanceGetFloat(morph.getInstance(), speed, &value));
        return value;
    };
    const uint16_t none = QeMorphemeComponent::kNoNode;
    struct Case {
        const char* what;
        // Index of the one pair whose first node is "speed". Setting the pair's bit writes 3 to
        // that node and clearing it writes 0.
        uint32_t pairWithSpeed; // the other pairs drive no node
        uint32_t flags;
        float before; // written to "speed" first
        float expect;
        uint32_t kept;
    };
    // The rows share one component, so each starts from the flags the row before left and their
    // order matters. Row five goes from 2 to 0: only bit 1 changes, and "speed" hangs on pair 0,
    // so it keeps 0.5. In row nine the bits 8 and 0x100 are masked off, which leaves 4 as before
    // and writes nothing. The last row goes from 4 to 5, where only bit 0 changes and pair 3 stays
    // untouched.
    const Case cases[] = {
        {"bit 0 set drives pair 0", 0, 1, 0.5f, 3.0f, 1},
        {"bit 0 left set writes nothing", 0, 1, 0.5f, 0.5f, 1},
        {"bit 0 cleared", 0, 0, 0.5f, 0.0f, 0},
        {"bit 1 drives pair 1", 1, 2, 0.5f, 3.0f, 2},
        {"bit 1 does not drive pair 0", 0, 0, 0.5f, 0.5f, 0},
        {"bit 2 drives pair 2", 2, 4, 0.5f, 3.0f, 4},
        {"bit 2 cleared", 2, 0, 0.5f, 0.0f, 0},
        {"bit 2 drives pair 3 too", 3, 4, 0.5f, 3.0f, 4},
        {"bits past 2 are dropped", 3, 4 | 8 | 0x100, 0.5f, 0.5f, 4},
        {"bit 0 leaves pair 3 alone", 3, 5, 0.5f, 0.5f, 5},
    };
    for (const Case& c : cases) {
        // All pairs are set in each row, so the pair that drove "speed" in the previous row is
        // unhooked.
        for (uint32_t pair = 0; pair < QeMorphemeComponent::kActivationPairs; ++pair)
            morph.setActivationNodes(pair, pair == c.pairWithSpeed ? speed : none, none);
        // Has to precede the flags, or it would overwrite what they write. 0.5 is neither of the
        // two values a pair writes, so it shows that nothing was written.
        morph.setFloatParameter(speed, c.before);
        morph.setActivationFlags(c.flags);
        EXPECT_EQ(speedValue(), c.expect) << c.what;
        EXPECT_EQ(morph.getActivationFlags(), c.kept) << c.what;
    }
}

TEST_F(MorphemeComponentTest, AnInstanceKeepsTheNameLookupItWasCreatedWith)
{
    TestObject& exact = spawn();
    EXPECT_EQ(exact.component->findNetworkId("BOOST"), -1) << "the network's own look-up minds case";
    const int32_t boost = exact.component->findNetworkId("boost");
    ASSERT_GE(boost, 0);
    // Changing the component's look-up after its instance exists is allowed but has no effect on
    // that instance, as the unchanged -1 below shows.
    exact.component->setNameLookup(&qeMorphemeFindNameNoCase);
    EXPECT_EQ(exact.component->findNetworkId("BOOST"), -1) << "an existing instance keeps its look-up";

    // The fixture's look-up is taken up by objects spawned from here on; the first object is left
    // as it was.
    nameLookup = &qeMorphemeFindNameNoCase;
    TestObject& folded = spawn();
    EXPECT_EQ(folded.component->findNetworkId("BOOST"), boost);
    EXPECT_EQ(folded.component->findNetworkId("Boost"), boost);
    // Folding case does not loosen the match otherwise: a longer name that merely begins with a
    // known one is still unknown.
    EXPECT_EQ(folded.component->findNetworkId("boosts"), -1);
    EXPECT_TRUE(folded.component->sendRequest(folded.component->findNetworkId("BOOST"), true));

    const an::AnStringTable* messages = an::anNetworkMessageNames(an::anInstanceNetwork(folded.component->getInstance()));
    EXPECT_EQ(qeMorphemeFindNameNoCase(messages, nullptr), -1);
    EXPECT_EQ(qeMorphemeFindNameNoCase(nullptr, "boost"), -1);
}

TEST_F(MorphemeComponentTest, MotionIsTheLastUpdatesAndRestsWithoutANetwork)
{
    QeMorphemeComponent lone(objectPool, module.get());
    // Filled with nines so that a component left unwritten by getMotion cannot pass for a zero or
    // a one.
    QeVector4 t = {9, 9, 9, 9};
    QeQuaternion r = {9, 9, 9, 9};
    lone.getMotion(&t, &r);
    EXPECT_TRUE(t.x == 0.0f && t.y == 0.0f && t.z == 0.0f && t.w == 0.0f) << "at construction";
    EXPECT_TRUE(r.x == 0.0f && r.y == 0.0f && r.z == 0.0f && r.w == 1.0f) << "at construction";

    TestObject& object = spawn();
    QeMorphemeComponent& morph = *object.component;
    morph.setFloatParameter(morph.findControlParameter("speed"), 1.0f);
    for (int frame = 0; frame < 10; ++frame)
        module->update(kDt);
    // The component's motion is compared with what the instance reports for the same update, so no
    // further update may run between the two reads.
    morph.getMotion(&t, &r);
    float expectT[4], expectR[4];
    an::anInstanceRootMotion(morph.getInstance(), expectT, expectR);
    EXPECT_GT(t.z, 0.0f) << "a running kart moves";
    EXPECT_EQ(t.z, expectT[2]);
    EXPECT_EQ(t.w, 0.0f);
    EXPECT_EQ(r.w, expectR[3]);
}

TEST_F(MorphemeComponentTest, AddingAListenerTwiceKeepsOneEntry)
{
    TestObject& object = spawn();
    QeMorphemeComponent& morph = *object.component;
    // Two logs with the same function make two distinct listeners, because an entry is identified
    // by function and user pointer together.
    EventLog log, other;
    EXPECT_EQ(morph.addListener({&EventLog::onEvent, &log}), QE_OK);
    EXPECT_EQ(morph.addListener({&EventLog::onEvent, &other}), QE_OK);
    // Adding an existing pair again still returns QE_OK, so the error code does not tell a caller
    // whether an entry was added; only the count does.
    EXPECT_EQ(morph.addListener({&EventLog::onEvent, &log}), QE_OK);
    EXPECT_EQ(morph.getListenerCount(), 2u);
    morph.sendRequest(morph.findNetworkId("boost"), true);
    for (int frame = 0; frame < 60; ++frame)
        module->update(kDt);
    // A duplicate entry would have delivered the event to this log twice.
    EXPECT_EQ(log.count(51), 1u);
    EXPECT_EQ(other.count(51), 1u);
    morph.removeListener({&EventLog::onEvent, &log});
    EXPECT_EQ(morph.getListenerCount(), 1u);
}

TEST_F(MorphemeComponentTest, DurationEventsReachListenersWithTheirSpan)
{
    TestObject& object = spawn();
    EventLog log;
    object.component->addListener({&EventLog::onEvent, &log});
    // Stops at 0.4 s, which is after the span starts at 0.2 s and before it ends at 0.7 s, so the
    // event is caught while it is running.
    for (int frame = 0; frame < 24; ++frame)
        module->update(kDt);
    // Without this flag the loop would pass even if no duration event had arrived at all.
    bool seen = false;
    for (size_t i = 0; i < log.events.size(); ++i) {
        if (log.events[i].kind != 0)
            continue;
        seen = true;
        EXPECT_EQ(log.names[i], "breathe");
        EXPECT_EQ(log.events[i].userId, 7u);
        EXPECT_GE(log.events[i].values[0], 0.0f);
        EXPECT_LE(log.events[i].values[0], 1.0f);
    }
    EXPECT_TRUE(seen) << "idle's breathe runs from 0.2 s for 0.5 s";
}

TEST_F(MorphemeComponentTest, ThePoseReachesTheModelThroughTheBoneMap)
{
    TestObject& object = spawn({"Pelvis", "head", "not_in_the_rig"});
    const QeRnBoneMap& map = object.component->getBoneMap();
    ASSERT_TRUE(map.isBuilt());
    // The map is indexed by the model's bone and yields the network's bone, or -1 where the rig
    // has no bone of that name.
    EXPECT_EQ(map.lookup(0), 0) << "names match without case";
    EXPECT_EQ(map.lookup(2), -1);
    module->update(kDt);
    const QeRnSkeletonPose& network = *object.component->getPose();
    const QeRnSkeletonPose& model = object.model->pose;
    const int16_t head = map.lookup(1);
    ASSERT_GE(head, 0);
    // Compared byte for byte because a mapped local transform is copied over, not worked out
    // again, so not even rounding may differ.
    EXPECT_EQ(memcmp(&model.local[0], &network.local[0], sizeof(QeTransform)), 0);
    EXPECT_EQ(memcmp(&model.local[1], &network.local[head], sizeof(QeTransform)), 0);
    EXPECT_EQ(model.local[2].position.x, 7.0f) << "an unmapped bone keeps its transform";
    EXPECT_EQ(model.flags & QeRnSkeletonPose::kModelValid, QeRnSkeletonPose::kModelValid);
    EXPECT_EQ(object.model->changes, 1);
}

// A model's bone may take the network's model transform only while that is the same product of
// the same locals; whatever the map or a writer did to the network's pose, the model's model
// space is its locals' product to the bit.
TEST_F(MorphemeComponentTest, TheModelsModelSpaceIsItsLocalsProductToTheBit)
{
    // Keeps a copy of the model set, clears its valid flag to force updateModelSpace to work it
    // out from the locals, and compares the two. The pose ends up valid again.
    auto sameAsWorkedOut = [](QeRnSkeletonPose& model) {
        std::vector<QeTransform> given(model.model, model.model + model.getBoneCount());
        model.flags &= ~QeRnSkeletonPose::kModelValid;
        model.updateModelSpace();
        return memcmp(given.data(), model.model, given.size() * sizeof(QeTransform)) == 0;
    };
    std::vector<const char*> rig;
    {
        // spawn returns a reference, so leaving this block does not end the object, and the name
        // pointers gathered in rig are still used after it.
        TestObject& probe = spawn();
        const QeNameList names = probe.component->getSkeleton().boneNames();
        for (uint32_t b = 0; b < names.count && b < 12; ++b)
            if (names.names[b] != nullptr)
                rig.push_back(names.names[b]);
    }
    const struct {
        const char* name;
        std::vector<const char*> bones;
    } cases[] = {
        {"the rig's first bones in order", rig},
        {"bones out of the rig's order and one unmapped", {"Pelvis", "head", "not_in_the_rig"}},
    };
    for (const auto& c : cases) {
        TestObject& object = spawn(c.bones);
        QeRnSkeletonPose& model = object.model->pose;
        module->update(kDt);
        EXPECT_TRUE(sameAsWorkedOut(model)) << c.name;
        // A writer that sets the network's model set itself and assigns the flags.
        QeRnSkeletonPose& network = *object.component->getPose();
        // Shifts the network's model set by 1000 while its locals stay put. The flags set next
        // claim both are valid although they no longer agree.
        for (uint32_t b = 0; b < network.getBoneCount(); ++b)
            network.model[b].position.x += 1000.0f;
        network.flags = QeRnSkeletonPose::kLocalValid | QeRnSkeletonPose::kModelValid;
        // The model must now be derived from the locals. Had the shifted transforms been copied, x
        // would be near 1000 and fail the limit of 500 below.
        object.component->applyPoseToModels();
        EXPECT_TRUE(sameAsWorkedOut(model)) << c.name << ": after a writer";
        EXPECT_LT(model.model[0].position.x, 500.0f) << c.name;
    }
}

// A pose whose model set waits for the root-motion callback reaches the callback stale and
// leaves postUpdate with the bits of a pose worked out in the job, on itself and its model.
TEST_F(MorphemeComponentTest, ADeferredModelSetIsCompletedAfterTheCallbackToTheBit)
{
    // Notes at callback time whether the pose's model set is still missing. stale holds the state
    // of the latest call only.
    struct Seen {
        int calls = 0;
        bool stale = false;
        static void onPose(void* user, QeRnSkeletonPose& pose, const QeVector4&, const QeQuaternion&)
        {
            Seen* seen = static_cast<Seen*>(user);
            ++seen->calls;
            seen->stale = (pose.flags & QeRnSkeletonPose::kModelValid) == 0;
        }
    };
    // Two objects built alike and stepped together; the deferral is the one setting that differs,
    // so any difference between their poses comes from it.
    const std::vector<const char*> bones = {"Pelvis", "head"};
    TestObject& plain = spawn(bones);
    TestObject& deferred = spawn(bones);
    Seen plainSeen, deferredSeen;
    plain.component->setEventCallback(&Seen::onPose, &plainSeen);
    deferred.component->setEventCallback(&Seen::onPose, &deferredSeen);
    deferred.component->setModelSpaceDeferred(true);
    // The bone counts are compared before the memory, and the short-circuit keeps memcmp from
    // running past the smaller pose.
    auto same = [](const QeRnSkeletonPose& a, const QeRnSkeletonPose& b) {
        const size_t bytes = a.getBoneCount() * sizeof(QeTransform);
        return a.getBoneCount() == b.getBoneCount() && a.flags == b.flags && memcmp(a.local, b.local, bytes) == 0 &&
               memcmp(a.model, b.model, bytes) == 0;
    };
    for (int frame = 0; frame < 3; ++frame) {
        module->update(kDt);
        EXPECT_TRUE(same(*plain.component->getPose(), *deferred.component->getPose())) << frame;
        EXPECT_TRUE(same(plain.model->pose, deferred.model->pose)) << frame;
        EXPECT_NE(deferred.component->getPose()->flags & QeRnSkeletonPose::kModelValid, 0u) << frame;
    }
    EXPECT_EQ(deferredSeen.calls, 3);
    EXPECT_TRUE(deferredSeen.stale);
    EXPECT_FALSE(plainSeen.stale);
}

TEST_F(MorphemeComponentTest, BoneAttachmentPointsReadTheNetworksPose)
{
    TestObject& object = spawn({"pelvis"});
    QeIAttachmentBoneSource* bones =
        static_cast<QeIAttachmentBoneSource*>(object.component->queryInterface(&QeIAttachmentBoneSource::typeInfo));
    ASSERT_NE(bones, nullptr);
    const int32_t head = bones->findBone("HEAD");
    ASSERT_EQ(head, object.component->getSkeleton().boneNames().find("head", true)) << "case is ignored";
    EXPECT_EQ(bones->findBone("not_in_the_rig"), -1);
    module->update(kDt);
    QeRnSkeletonPose& pose = *object.component->getPose();
    // The test reads the model array directly, so it has to be brought up to date first; otherwise
    // the expected matrix could come from stale transforms.
    pose.updateModelSpace();
    QeMatrix4 expected;
    pose.model[head].toMatrix(&expected);
    QeMatrix4 matrix;
    ASSERT_TRUE(bones->getBoneMatrix(head, &matrix));
    EXPECT_EQ(memcmp(&matrix, &expected, sizeof(matrix)), 0);
    // The bone count is the first index out of range, and it is refused rather than read.
    EXPECT_FALSE(bones->getBoneMatrix(int32_t(pose.getBoneCount()), &matrix));
}

TEST_F(MorphemeComponentTest, BindingsTakeThePoseThroughTheirOwnMaps)
{
    TestObject& object = spawn({"pelvis"});
    // The bound model has its own bone list: its bone 0 is "hand_l", whatever index that bone has
    // in the rig or in the object's own model.
    PoseModel body(objectPool, {"hand_l", "hand_r"});
    ASSERT_EQ(object.component->addBinding(&body), QE_OK);
    EXPECT_EQ(object.component->getBindingCount(), 1u);
    module->update(kDt);
    EXPECT_EQ(body.changes, 1);
    const int16_t hand = object.component->getSkeleton().boneNames().find("hand_l", true);
    EXPECT_EQ(memcmp(&body.pose.local[0], &object.component->getPose()->local[hand], sizeof(QeTransform)), 0);
    // A null binding is not an error but empties the list, after which the bound model gets no
    // more updates and its change count stays at 1.
    EXPECT_EQ(object.component->addBinding(nullptr), QE_OK);
    EXPECT_EQ(object.component->getBindingCount(), 0u);
    module->update(kDt);
    EXPECT_EQ(body.changes, 1);
}

TEST_F(MorphemeComponentTest, WithoutAModelTheNetworkRunsAndReportsButCopiesNoPose)
{
    // Spawned without bone names, so the object has no model. Events and root motion must still
    // come through, one callback per frame.
    TestObject& object = spawn();
    EXPECT_FALSE(object.component->hasModel());
    PoseModel body(objectPool, {"pelvis"});
    ASSERT_EQ(object.component->addBinding(&body), QE_OK);
    MotionLog motion;
    EventLog events;
    object.component->setEventCallback(&MotionLog::onRootMotion, &motion);
    object.component->addListener({&EventLog::onEvent, &events});
    object.component->sendRequest(object.component->findNetworkId("boost"), true);
    for (int frame = 0; frame < 60; ++frame)
        module->update(kDt);
    EXPECT_EQ(motion.calls, 60);
    EXPECT_GT(motion.translation.z, 0.0f) << "the boost clip moves the root";
    EXPECT_EQ(events.count(51), 1u);
    EXPECT_EQ(body.changes, 0) << "bindings follow the model";
    // The bound pose still holds the x it was created with, so nothing was written to it, not
    // merely no change reported.
    EXPECT_EQ(body.pose.local[0].position.x, 7.0f);
}

TEST_F(MorphemeComponentTest, TheBoneNameLinkCountsAtTheFirstActivationOnly)
{
    // Uses build and activates by hand, so that the link can be set before the first activation.
    TestObject& object = build({"pelvis"});
    object.component->setBoneNameLink(7);
    ASSERT_EQ(object.component->onActivate(), QE_OK);
    EXPECT_EQ(object.component->getBoneMap().getLink(), 7u);
    ASSERT_EQ(object.component->onDeactivate(), QE_OK);
    EXPECT_EQ(module->getActiveCount(), 0u);
    // The setter accepts 9, but the bone map keeps the link it took at the first activation, so a
    // later change has no effect on it.
    object.component->setBoneNameLink(9);
    ASSERT_EQ(object.component->onActivate(), QE_OK);
    EXPECT_EQ(object.component->getBoneMap().getLink(), 7u);
    EXPECT_EQ(module->getActiveCount(), 1u);
}

TEST_F(MorphemeComponentTest, ActivationResetsTheRateFlagsAndMovesToTheEnd)
{
    TestObject& a = spawn();
    // Both flags are set to the opposite of what activation restores, so the checks below prove
    // that activation wrote them.
    a.component->setHalfRateAllowed(true);
    a.component->setPoseEveryFrame(false);
    ASSERT_EQ(a.component->onActivate(), QE_OK);
    EXPECT_FALSE(a.component->halfRateAllowed);
    EXPECT_TRUE(a.component->poseEveryFrame);
    EXPECT_EQ(module->getActiveCount(), 1u) << "activated twice, listed once";
    // Without a module there is no list to join or leave, so both calls are refused with QE_EPERM.
    QeMorphemeComponent detached(objectPool, nullptr);
    EXPECT_EQ(detached.onActivate(), QE_EPERM);
    EXPECT_EQ(detached.onDeactivate(), QE_EPERM);
}

TEST_F(MorphemeComponentTest, OutputRequestsFollowTheMask)
{
    TestObject& object = spawn();
    QeMorphemeComponent& morph = *object.component;
    EventLog log;
    morph.addListener({&EventLog::onEvent, &log});
    // Leaves out events. The same boost request over the same 60 frames delivers event 51 in the
    // listener test above, so the empty log here is due to the mask.
    morph.setRequestedOutputs(QeMorphemeComponent::kOutputPose | QeMorphemeComponent::kOutputRootMotion);
    morph.sendRequest(morph.findNetworkId("boost"), true);
    for (int frame = 0; frame < 60; ++frame)
        module->update(kDt);
    EXPECT_EQ(morph.getCurrentOutputs(), QeMorphemeComponent::kOutputPose | QeMorphemeComponent::kOutputRootMotion);
    EXPECT_TRUE(log.events.empty()) << "events were dropped";
    // Events are added to the outputs already in force instead of replacing them, and they count
    // at once, without another update: all three bits make 7.
    morph.updateOutputRequests(QeMorphemeComponent::kOutputEvents);
    EXPECT_EQ(morph.getCurrentOutputs(), 7u);
}

// Skeletons drawn as bone-to-parent lines, at most 128 of them.
TEST(QeMorphemeSkeletonDraw, DrawsOneLinePerParentedBoneUpTo128)
{
    struct Case {
        uint32_t bones;
        uint32_t lines;
    };
    // A chain of n bones has n - 1 bones with a parent, so 3 bones give 2 lines. 129 bones reach
    // the limit exactly, and 140 would need 139 lines but stop at 128.
    const Case cases[] = {{1, 0}, {3, 2}, {129, 128}, {140, 128}};
    for (const Case& c : cases) {
        qetest::QeTestHeap pool("draw", 1u << 20);
        QeRnSkeleton skeleton(pool);
        ASSERT_EQ(skeleton.setBoneCount(c.bones), QE_OK);
        for (uint32_t b = 0; b < c.bones; ++b) {
            // Builds a single chain: bone 0 gets parent -1 and is the root, and any other bone
            // hangs on the one before it.
            skeleton.parents[b] = int16_t(b) - 1;
            skeleton.bindTransforms[b] = QeTransform::fromPositionRotation({0, 1, 0, 0}, {0, 0, 0, 1});
        }
        QeRnSkeletonPose pose(pool);
        // The order counts: the pose needs its skeleton before it can take the bind pose, and the
        // model space is worked out from the locals that the bind pose sets.
        ASSERT_EQ(pose.setSkeleton(&skeleton), QE_OK);
        pose.resetToBindPose();
        pose.updateModelSpace();
        std::vector<uint8_t> buffer(1u << 16);
        QeDebugDrawContext context(QeFixedString32("test"), buffer.data(), uint32_t(buffer.size()));
        QeMatrix4 world;
        qeMatrixIdentity(&world);
        world.row[3] = {10, 0, 0, 1};
        EXPECT_EQ(qeMorphemeDrawSkeleton(context, pose, world), c.lines) << c.bones;
        EXPECT_EQ(context.state.colour, 0xFF0000FFu);
        EXPECT_EQ(context.state.wireframe, 1);
    }
}

TEST_F(MorphemeComponentTest, UpdateFlagsOfZeroLeaveTheNetworkUnstepped)
{
    TestObject& object = spawn({"pelvis"});
    QeMorphemeComponent& morph = *object.component;
    EventLog log;
    ASSERT_EQ(morph.addListener({&EventLog::onEvent, &log}), QE_OK);
    ASSERT_TRUE(morph.sendRequest(morph.findNetworkId("boost"), true));
    // Cleared after the request was accepted, so the test also shows that a pending request
    // survives the frames in which the network is not stepped.
    morph.updateFlags = 0;
    for (int frame = 0; frame < 90; ++frame)
        module->update(kDt);
    EXPECT_EQ(log.count(51), 0u) << "held: the boost never plays";
    // The request is not sent again. The single event that follows comes from the one made before
    // the hold.
    morph.updateFlags = 0xFFFFFFFFu;
    for (int frame = 0; frame < 90; ++frame)
        module->update(kDt);
    EXPECT_EQ(log.count(51), 1u);
}

TEST_F(MorphemeComponentTest, StateNodesAreFoundByNameAndActiveWhileTheirStateRuns)
{
    TestObject& object = spawn({"pelvis"});
    QeMorphemeComponent& morph = *object.component;
    const uint16_t idle = morph.findNodeId("idle");
    const uint16_t boost = morph.findNodeId("boost");
    ASSERT_NE(idle, QeMorphemeComponent::kNoNode);
    ASSERT_NE(boost, QeMorphemeComponent::kNoNode);
    for (const char* missing : {"", "no_such_state"})
        EXPECT_EQ(morph.findNodeId(missing), QeMorphemeComponent::kNoNode) << missing;
    EXPECT_EQ(morph.findNodeId(nullptr), QeMorphemeComponent::kNoNode);
    EXPECT_FALSE(morph.isNodeActive(QeMorphemeComponent::kNoNode));
    // One update is enough for the state to show as active, both here for idle and after the boost
    // request below.
    module->update(kDt);
    EXPECT_TRUE(morph.isNodeActive(idle));
    EXPECT_FALSE(morph.isNodeActive(boost));
    ASSERT_TRUE(morph.sendRequest(morph.findNetworkId("boost"), true));
    module->update(kDt);
    EXPECT_TRUE(morph.isNodeActive(boost));
}
