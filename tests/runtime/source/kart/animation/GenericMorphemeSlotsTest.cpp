// The generic network component on a fixture network (a 20-bone rig, ten requests, eleven
// control parameters, built by the project's network builder): slots follow the definition's
// order and refuse what it lacks, the short-name lists take their positions over, bone changes
// carry exactly the bones below, the shared draw of n = 1 is 0, and only "AnimChildModel"
// binds a child. The kart forwards its driver operations to the body's component.
#include "animation/GenericMorphemeComponent.h"

#include "KartAnimWorld.h"
#include "base/core/maths/QeTransform.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "platform/anim_network/AnNetwork.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <unistd.h>

using namespace game;
using namespace kartanim;
using qevo::QE_OK;

namespace {

// SetUp loads the built network under this id and scene() assembles its object with it; the two
// must agree.
const uint64_t kSlotSceneNet = 0x5343454E45000001ull;
constexpr uint32_t kSlotRigBones = 20;
constexpr uint32_t kSlotRigRequests = 10;
// The counts shape the generated source and are also what the tests expect of the component, so
// slots 0 to 9 are valid requests and 0 to 10 valid parameters.
constexpr uint32_t kSlotRigParameters = 11;

// bone_0 is the root; bones 1-9 a chain under it, bones 10-19 leaves under bone 3 and bone 5.
std::string slotRigSource()
{
    std::string text = "network scene_rig\nsample_rate 30\nbone bone_0 - 0 0 0 0 0 0 1\n";
    for (uint32_t b = 1; b < kSlotRigBones; ++b) {
        // Bone 9 hangs from 8, bone 12 from 3 and bone 17 from 5. The sets in the bone change test
        // are written out from this rule and must change with it.
        const uint32_t parent = b < 10 ? b - 1 : (b < 15 ? 3 : 5);
        text += "bone bone_" + std::to_string(b) + " bone_" + std::to_string(parent) + " 0 0.1 0 0 0 0 1\n";
    }
    text += "clip idle 1\nend\n";
    // The order of these lines is the slot order the tests rely on: p0 is slot 0 and p10 is slot
    // 10. Requests work likewise, but with r0 carrying id 90 and r9 id 81.
    for (uint32_t p = 0; p < kSlotRigParameters; ++p)
        text += "parameter p" + std::to_string(p) + " float 0\n";
    // Message ids out of order, so a slot is told from an id.
    for (uint32_t r = 0; r < kSlotRigRequests; ++r)
        text += "request r" + std::to_string(r) + " " + std::to_string(90 - r) + "\n";
    text += "state Idle idle loop\ndefault Idle\n";
    return text;
}

// Generates the rig's source, runs the network builder on it and loads the result, so the tests
// run on a real built network. The component under test is reached through the object's head
// member.
class GenericMorphemeSlots : public KartAnimWorld {
protected:
    void SetUp() override
    {
        KartAnimWorld::SetUp();
        // The process id in the folder name keeps test processes that run side by side from
        // overwriting each other's files.
        const std::string folder = qetest::scratchDir(("scene_rig_" + std::to_string(getpid())).c_str());
        const std::string source = folder + "/scene_rig.anet";
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the builder below reads it.
        std::ofstream(source) << slotRigSource();
        std::string output;
        ASSERT_EQ(qetest::runCommand(qetest::toolPath("anim_network_builder") + " " + source + " " + folder, &output), 0)
            << output;
        // The clip is loaded ahead of the network whose Idle state plays it.
        load(qevo::QE_ASSET_TYPE_MRAN, qevo::qeMd5Hash64("iaid://ixo_package/animation/scene_rig/idle.mran"),
             qetest::readBytes(folder + "/scene_rig/idle.mran"));
        ASSERT_NE(load(qevo::QE_ASSET_TYPE_MRNW, kSlotSceneNet, qetest::readBytes(folder + "/scene_rig.mrnw")), nullptr);
    }
    // Gives a newly assembled and activated object on each call, so changes made to an earlier one
    // don't carry over.
    AnimObject& scene(const std::vector<Value>& values = {})
    {
        AnimObject& o = assemble(Role::Head, "scene", 0x40, kSlotSceneNet, values);
        EXPECT_EQ(activate(o), QE_OK);
        return o;
    }
    // Reads from the network instance and not from the component, so a test sees what really
    // arrived. The start value -1 is one that no test here writes, which keeps a failed read from
    // passing as a match.
    static float parameter(const AnimObject& o, const char* name)
    {
        float value = -1.0f;
        EXPECT_TRUE(an::anInstanceGetFloat(o.morph->getInstance(), o.morph->findControlParameter(name), &value));
        return value;
    }
    static qevo::QeVector4 position(AnimObject& o, int32_t bone) { return o.head->getBoneTransform(bone).position; }
};

TEST_F(GenericMorphemeSlots, SlotsFollowTheDefinitionsOrderAndRefuseWhatItLacks)
{
    AnimObject& o = scene();
    GenericMorphemeComponent& g = *o.head;
    ASSERT_EQ(g.getRequestSlotCount(), kSlotRigRequests);
    ASSERT_EQ(g.getParameterSlotCount(), kSlotRigParameters);
    // Ids are compared by name lookup: slot 0 must give the id of r0, which is 90 in the source,
    // and not the slot number.
    for (uint32_t r = 0; r < kSlotRigRequests; ++r)
        EXPECT_EQ(g.getRequestId(r), o.morph->findNetworkId(("r" + std::to_string(r)).c_str())) << r;
    for (uint32_t p = 0; p < kSlotRigParameters; ++p) {
        // The added half makes each value unlike the others and unlike the default 0, so a write
        // to the wrong slot shows: slot 3 gets 3.5.
        EXPECT_EQ(g.setControlParameter(p, float(p) + 0.5f), QE_OK);
        EXPECT_EQ(parameter(o, ("p" + std::to_string(p)).c_str()), float(p) + 0.5f) << p;
    }
    // The last valid slot of both tables, with an integer that arrives as a float.
    EXPECT_EQ(g.setParameterAndSendRequest(9, 10, 7), QE_OK);
    EXPECT_EQ(parameter(o, "p10"), 7.0f);
    // Beyond the definition: refused, nothing changed.
    EXPECT_FALSE(g.sendRequest(kSlotRigRequests, true));
    EXPECT_EQ(g.setControlParameter(kSlotRigParameters, 1.0f), qevo::QE_EINVAL);
    // One bad index is enough to refuse the pair, whichever side it is on. Here the request is bad
    // and the parameter good, so p0 must keep the 0.5 from the loop above instead of becoming 3.
    EXPECT_EQ(g.setParameterAndSendRequest(kSlotRigRequests, 0, 3), qevo::QE_EINVAL);
    EXPECT_EQ(g.setParameterAndSendRequest(0, kSlotRigParameters, 3), qevo::QE_EINVAL);
    EXPECT_EQ(parameter(o, "p0"), 0.5f) << "a refused pair sets no parameter";
    EXPECT_EQ(g.findControlParameter("p4"), o.morph->findControlParameter("p4"));
    EXPECT_EQ(g.findControlParameter("nothing"), GenericMorphemeComponent::kNoNode);
    // Once deactivated the tables are gone.
    EXPECT_EQ(g.onDeactivate(), QE_OK);
    // The count falls to 0, so even slot 0, which took a value earlier, is now out of range.
    EXPECT_EQ(g.getRequestSlotCount(), 0u);
    EXPECT_EQ(g.setControlParameter(0, 1.0f), qevo::QE_EINVAL);
}

// A position named in the template points to another network node, while the positions around it
// stay as the definition ordered them.
TEST_F(GenericMorphemeSlots, TheTemplatesShortNamesTakeTheirPositionsOver)
{
    AnimObject& o = scene({{"head", "request0", qevo::qeValueTypeShortName(), "r7"},
                           {"head", "param2", qevo::qeValueTypeShortName(), "p9"},
                           {"head", "param3", qevo::qeValueTypeShortName(), "missing"}});
    GenericMorphemeComponent& g = *o.head;
    EXPECT_EQ(g.getRequestId(0), o.morph->findNetworkId("r7"));
    EXPECT_EQ(g.getRequestId(1), o.morph->findNetworkId("r1")) << "unnamed positions keep the definition's";
    EXPECT_EQ(g.getParameterNode(2), o.morph->findControlParameter("p9"));
    // A name the network lacks leaves the position empty; it doesn't fall back to the definition's
    // p3.
    EXPECT_EQ(g.getParameterNode(3), GenericMorphemeComponent::kNoNode);
    // Slot 2 now writes p9 and no longer p2, so the new name replaces the old target and isn't
    // added to it.
    EXPECT_EQ(g.setControlParameter(2, 4.0f), QE_OK);
    EXPECT_EQ(parameter(o, "p9"), 4.0f);
    EXPECT_EQ(parameter(o, "p2"), 0.0f);
}

TEST_F(GenericMorphemeSlots, ABoneChangeCarriesExactlyTheBonesBelow)
{
    struct Case {
        int32_t bone;
        std::set<int32_t> moved;
    };
    std::set<int32_t> all, chainFrom3, chainFrom9;
    for (int32_t b = 0; b < int32_t(kSlotRigBones); ++b)
        all.insert(b);
    for (int32_t b = 3; b < int32_t(kSlotRigBones); ++b)
        chainFrom3.insert(b); // 3-9, its leaves 10-14, and 5's leaves 15-19
    // The cases cover the root, the branching bones 3 and 5, the chain's end 9 and a leaf. Bone 5
    // takes 6 to 9 and its own leaves 15 to 19, but not 10 to 14, which hang from bone 3.
    const Case cases[] = {{0, all}, {3, chainFrom3}, {9, {9}}, {17, {17}}, {5, {5, 6, 7, 8, 9, 15, 16, 17, 18, 19}}};
    for (const Case& c : cases) {
        // A new object for each case, or the shifts of earlier cases would still be in the pose.
        AnimObject& o = scene();
        GenericMorphemeComponent& g = *o.head;
        ASSERT_EQ(g.findBone(("BONE_" + std::to_string(c.bone)).c_str()), c.bone) << "names found without regard to case";
        qevo::QeVector4 before[kSlotRigBones];
        for (uint32_t b = 0; b < kSlotRigBones; ++b)
            before[b] = position(o, int32_t(b));
        // The shift has no rotation and runs along z, while the rig's own offsets run along y. A
        // carried bone therefore changes its z by exactly 2.
        qevo::QeTransform shift = qevo::QeTransform::fromPositionRotation({0.0f, 0.0f, 2.0f, 0.0f}, {0, 0, 0, 1});
        g.setBoneTransform(shift, c.bone);
        for (uint32_t b = 0; b < kSlotRigBones; ++b) {
            const qevo::QeVector4 after = position(o, int32_t(b));
            // Two separate tests, since a bone can fail both: one carried twice would differ by 4,
            // which is neither moved nor still.
            const bool moved = std::fabs(after.z - before[b].z - 2.0f) < 1e-4f;
            const bool still = std::fabs(after.z - before[b].z) < 1e-4f;
            EXPECT_TRUE(c.moved.count(int32_t(b)) ? moved : still) << "bone " << c.bone << " then bone " << b;
        }
    }
}

TEST_F(GenericMorphemeSlots, ARandomParameterOfOneChoiceIsZeroAndNoneIsRefused)
{
    AnimObject& o = scene();
    GenericMorphemeComponent& g = *o.head;
    // The draw is shared by all components, so it is seeded here to make the sequence repeat from
    // run to run.
    GenericMorphemeComponent::seedRandom(7);
    // A value other than 0 goes in first, so the 0 read below must have been written by the draw.
    ASSERT_EQ(g.setControlParameter(4, 9.0f), QE_OK);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(g.setRandomParameterAndSendRequest(1, 4, 1), QE_OK);
        EXPECT_EQ(parameter(o, "p4"), 0.0f);
    }
    EXPECT_EQ(g.setControlParameter(4, 9.0f), QE_OK);
    // A count of zero or less leaves nothing to draw from. It is refused before the parameter is
    // touched, so the 9 set above survives.
    EXPECT_EQ(g.setRandomParameterAndSendRequest(1, 4, 0), qevo::QE_EINVAL);
    EXPECT_EQ(g.setRandomParameterAndSendRequest(1, 4, -3), qevo::QE_EINVAL);
    EXPECT_EQ(parameter(o, "p4"), 9.0f);
    std::set<float> seen;
    for (int i = 0; i < 60; ++i) {
        // Three choices must give 0, 1 and 2 and nothing else. For an even draw, the chance that
        // 60 tries miss a given one is about 3 in 100,000,000,000.
        ASSERT_EQ(g.setRandomParameterAndSendRequest(1, 4, 3), QE_OK);
        seen.insert(parameter(o, "p4"));
    }
    EXPECT_EQ(seen, (std::set<float>{0.0f, 1.0f, 2.0f}));
}

TEST_F(GenericMorphemeSlots, OnlyALinkNamedAnimChildModelBindsTheChild)
{
    AnimObject& o = scene();
    // The child: a root over a model with two of the rig's bones; the bare object has no model.
    qevo::QeGameComponentHierarchy child, bare;
    morphtest::PoseModel childModel(objectPool, {"bone_0", "bone_3"});
    // The child array comes from objectPool and goes back at the end of the test. The model itself
    // lives on the stack and is linked by hand in both directions.
    ASSERT_EQ(child.allocateChildren(objectPool, 1), QE_OK);
    child.children[0] = &childModel;
    childModel.parent = &child;
    // The interface comes back untyped; the cast is right because the type info asked for is that
    // of the same interface.
    auto* link = static_cast<qevo::QePartLinkInterface*>(o.head->queryInterface(&qevo::QePartLinkInterface::typeInfo));
    ASSERT_NE(link, nullptr);
    struct Case {
        const char* name;
        qevo::QeGameComponent* part;
        qevo::QEerrno result;
        uint32_t bindings;
    };
    // All cases run on one object, so the count carries over and the binding case has to come
    // last. A name that doesn't match is ignored with QE_OK, while the right name on an object
    // without a model is an error.
    const Case cases[] = {{"AnimChildModelX", &child, QE_OK, 0}, {"animchildmodel", &child, QE_OK, 0},
                          {"DriverBody", &child, QE_OK, 0},       {"AnimChildModel", &bare, qevo::QE_ENOATTR, 0},
                          {"AnimChildModel", &child, QE_OK, 1}};
    for (const Case& c : cases) {
        // The name travels as 16 bytes padded with zeros. The longest one here has 15 letters, so
        // a zero still ends it.
        uint8_t words[16] = {};
        std::memcpy(words, c.name, std::min<size_t>(std::strlen(c.name), 16));
        EXPECT_EQ(link->onPartLinked(c.part, words), c.result) << c.name;
        EXPECT_EQ(o.morph->getBindingCount(), c.bindings) << c.name;
    }
    EXPECT_EQ(o.head->getChild(), &child);
    uint8_t words[16] = {};
    std::memcpy(words, "AnimChildModel", 14);
    // An unlink from an object other than the bound child also answers QE_OK, so the result alone
    // doesn't tell whether a binding went away.
    EXPECT_EQ(link->onPartUnlinked(&bare, words), QE_OK);
    EXPECT_EQ(o.morph->getBindingCount(), 1u) << "another object's unlink keeps the binding";
    EXPECT_EQ(link->onPartUnlinked(&child, words), QE_OK);
    EXPECT_EQ(o.morph->getBindingCount(), 0u);
    EXPECT_EQ(o.head->getChild(), nullptr);
    child.freeChildren(objectPool);
}

TEST_F(GenericMorphemeSlots, TheKartForwardsDriverOperationsToItsDriverNetworkOnly)
{
    AnimObject& o = scene();
    // A kart component that was never assembled or activated is enough, since the driver calls are
    // passed straight to the component given to setDriverNetwork.
    KartMorphemeComponent kart(objectPool, nullptr);
    kart.setDriverParameterAndSendRequest(0, 3, 5); // no driver network: nothing happens
    EXPECT_EQ(parameter(o, "p3"), 0.0f);
    kart.setDriverNetwork(o.head.get());
    kart.setDriverParameterAndSendRequest(0, 3, 5);
    kart.setDriverControlParameter(6, 2.5f);
    // A draw from one choice is always 0, which makes the result of a random call predictable.
    kart.setRandomDriverParameterAndSendRequest(2, 8, 1);
    EXPECT_EQ(parameter(o, "p3"), 5.0f);
    EXPECT_EQ(parameter(o, "p6"), 2.5f);
    EXPECT_EQ(parameter(o, "p8"), 0.0f);
    EXPECT_TRUE(kart.sendDriverSlotRequest(9, true));
    // The driver has request slots 0 to 9, and its refusal of slot 10 comes back through the kart.
    EXPECT_FALSE(kart.sendDriverSlotRequest(10, true));
}

} // namespace
