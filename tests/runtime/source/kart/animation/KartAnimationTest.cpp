// The kart's and the driver's animation components on the project's networks: the vocabulary's
// lookups, the variation choice, the update-flag throttle, the driver parts linking in every
// order and their failures, the driver's mirroring, pinning and detached placement, the head
// states, the wheel hub positions and the skeleton drawing.
#include "kart/animation/KartSkinComponent.h"

#include "KartAnimWorld.h"
#include "kart/component/KartComponentTypes.h"
#include "platform/anim_network/AnNetwork.h"
#include "renderer/device/debug/QeDebugDrawContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

using namespace game;
using namespace kartanim;
using qevo::QE_OK;

namespace {

// Parameter and vector lookups return this index for a name the network doesn't have; request ids
// use -1 for the same case.
const uint16_t kNoNode = 0xFFFF;

// Reads the value held by the network instance, not the component's own slot, so it shows what
// really reached the network. The -1 start keeps a failed read from passing for the 0 or 1 the
// tests expect.
float networkFloat(const AnimObject& o, uint16_t index)
{
    float value = -1.0f;
    EXPECT_TRUE(an::anInstanceGetFloat(o.morph->getInstance(), index, &value));
    return value;
}

// Compares x, y and z only, each on its own axis; w is ignored. A difference equal to the
// tolerance already counts as not near.
bool near(const qevo::QeVector4& a, float x, float y, float z, float tolerance = 1e-4f)
{
    return std::fabs(a.x - x) < tolerance && std::fabs(a.y - y) < tolerance && std::fabs(a.z - z) < tolerance;
}

class KartAnimationTest : public KartAnimWorld {};

} // namespace

// Walks every slot, vector, request and state of the kart's network, then repeats the slots and
// requests for a driver body. The driver deliberately lacks two slots, so the kart's expectations
// can't simply be reused for it.
TEST_F(KartAnimationTest, LookupsOnTheProjectNetworksFindEveryName)
{
    AnimObject& kart = kartWithParts();
    ASSERT_EQ(activate(kart), QE_OK);
    KartSkinComponent& skin = *kart.skin;
    for (uint32_t s = 0; s < kKartParamSlots; ++s)
        EXPECT_NE(skin.getParameterIndex(s), kNoNode) << kKartParams[s].name;
    for (uint32_t v = 0; v < kKartVectorTargets; ++v)
        EXPECT_NE(skin.getVectorIndex(v), kNoNode) << kKartVectorNames[v];
    for (uint32_t r = 0; r < kKartRequests; ++r)
        EXPECT_GE(skin.getRequestId(r), 0) << kKartRequestNames[r];
    EXPECT_EQ(skin.getStateNodeCount(), 6u);
    // Shared names: each slot keeps its own entry with the network's one id.
    EXPECT_EQ(skin.getParameterIndex(eParamFidgets5), skin.getParameterIndex(eParamFidgets2));
    const int32_t boost = kart.morph->findNetworkId("boost");
    // Three request slots name the same network request, so each must hold the id the network
    // itself gives for "boost" instead of the later ones coming back as absent.
    for (uint32_t r : {8u, 9u, 11u})
        EXPECT_EQ(skin.getRequestId(r), boost);
    const int32_t air = kart.morph->findNetworkId("ars_in_the_air");
    EXPECT_EQ(skin.getRequestId(6), air);
    EXPECT_EQ(skin.getRequestId(41), air);
    // Without this the shared-id checks above would also pass if every name resolved to one and
    // the same id.
    EXPECT_NE(boost, air);
    // The default state is entry 0, the driving state.
    step(1);
    EXPECT_EQ(skin.activeNodeIndex(), 0u);

    AnimObject& body = part(Role::Body, 1, "body", kBodyNet);
    ASSERT_EQ(activate(body), QE_OK);
    EXPECT_EQ(body.driver->getStateNodeCount(), 5u);
    for (uint32_t s = 0; s < kKartParamSlots; ++s) {
        const bool skipped = s == eParamDoubleDamage || s == eParamTakeDamageStages;
        // Comparing two truth values checks both directions at once: the two damage slots must be
        // absent, and each remaining slot must be found.
        EXPECT_EQ(body.driver->getParameterIndex(s) == kNoNode, skipped) << kKartParams[s].name;
    }
    for (uint32_t r = 0; r < kKartRequests; ++r)
        EXPECT_GE(body.driver->getRequestId(r), 0) << kKartRequestNames[r];
}

// The network argument is 0 and no attributes are given. Initialise reports an error but
// activation still succeeds, so a kart in this state goes on living and each later call has to
// cope with absent handles.
TEST_F(KartAnimationTest, WithoutANetworkEveryHandleIsAbsent)
{
    qevo::QEerrno initCode = QE_OK;
    AnimObject& kart = assemble(Role::Kart, "kart", 0x10, 0, {}, {}, true, &initCode);
    EXPECT_EQ(initCode, qevo::QE_ENOATTR); // no "DriverBody" either
    ASSERT_EQ(activate(kart), QE_OK);
    KartSkinComponent& skin = *kart.skin;
    for (uint32_t s = 0; s < kKartParamSlots; ++s)
        EXPECT_EQ(skin.getParameterIndex(s), kNoNode);
    for (uint32_t r = 0; r < kKartRequests; ++r)
        EXPECT_EQ(skin.getRequestId(r), -1);
    for (uint32_t e = 0; e < kKartStateNodes; ++e)
        EXPECT_FALSE(skin.isNodeActive(e));
    EXPECT_EQ(skin.activeNodeIndex(), KartSkinComponent::kNoneActive);
    // With a request id of -1 the send reports false, so a caller can tell that nothing was
    // requested.
    EXPECT_FALSE(skin.sendRequest(eReqBoost, true));
    skin.setParameter(eParamSpeed, 1.0f); // ignored, no crash
}

// Each pick sets its bit in the slot's mask, and a full mask collapses to the bit of the last
// pick. If round 0 ends on 3, the mask is 1 << 3 = 8 and round 1 draws from 0, 1, 2 and 4; this is
// what stops the same variation playing twice in a row across two rounds.
TEST_F(KartAnimationTest, VariationsComeOnceEachThenStartOver)
{
    AnimObject& kart = kartWithParts();
    ASSERT_EQ(activate(kart), QE_OK);
    KartSkinComponent& skin = *kart.skin;
    // The first round from an empty mask gives all five; every later round the four that the
    // previous round did not end on, and the mask then holds only the round's last value.
    uint32_t previousLast = 5;
    for (int round = 0; round < 4; ++round) {
        std::set<uint32_t> seen;
        // The bit carried over from the previous round already uses up one of the five variations,
        // so later rounds are one call shorter.
        const int calls = round == 0 ? 5 : 4;
        uint32_t last = 0;
        for (int call = 0; call < calls; ++call) {
            last = skin.pickVariation(eParamFidgets5);
            EXPECT_LT(last, 5u);
            // In the first round previousLast is 5, which no pick can equal because picks stay
            // below 5.
            EXPECT_NE(last, previousLast);
            seen.insert(last);
            // Picking also writes the choice into the slot as a float, so the caller needs no
            // separate setParameter.
            EXPECT_EQ(skin.getSlot(eParamFidgets5).getValue(), float(last));
        }
        EXPECT_EQ(seen.size(), size_t(calls)) << "round " << round;
        EXPECT_EQ(skin.getVariationMask(eParamFidgets5), 1u << last);
        previousLast = last;
    }
    // With a single variation each call completes a round. The rule against repeating the last
    // value can't hold here, since it would leave nothing to pick: the answer stays 0 and the mask
    // stays 1 << 0.
    const uint32_t single = 31; // "ges_jostle_vars", one variation
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(skin.pickVariation(single), 0u);
        EXPECT_EQ(skin.getVariationMask(single), 1u);
    }
}

// First checks a kart without a driver, whose flags stay 0 whatever its player is. Then it runs
// the throttle over player kinds, indices and frames, with the kart and the driver expected to
// reach the same answer.
TEST_F(KartAnimationTest, UpdateFlagsFollowThePlayerAndTheFrame)
{
    AnimObject& kart = kartWithParts();
    ASSERT_EQ(activate(kart), QE_OK);
    // Taken over by the kart module: off until the body links, and the throttle leaves it off.
    EXPECT_FALSE(kart.morph->isEnabled());
    EXPECT_EQ(kart.morph->updateFlags, 0u);
    Player remote(Player::eTypeRemote);
    kart.kart->setPlayer(&remote);
    kart.skin->update(0.0f);
    EXPECT_EQ(kart.morph->updateFlags, 0u);

    AnimObject& body = part(Role::Body, 1, "body", kBodyNet);
    ASSERT_EQ(activate(body), QE_OK);
    // The cases below only mean something once the driver is linked, because an unlinked kart
    // keeps its flags at 0.
    ASSERT_EQ(kart.skin->getDriver(), body.driver.get());

    struct Case {
        Player::Kind kind;
        uint32_t playerIndex;
        uint32_t frame;
        uint32_t expect;
    };
    const uint32_t all = 0xFFFFFFFFu;
    // For players that are not local profiles, k is playerIndex / 3 in whole numbers plus the
    // frame, and the flags are set when k is even. Players 0 to 2 and players 3 to 5 therefore
    // update on opposite frames: on frame 1, index 2 gives 0 + 1 = 1 and rests, while index 3
    // gives 1 + 1 = 2 and runs.
    const Case cases[] = {
        {Player::eTypeProfile, 0, 1, all},   {Player::eTypeProfile, 5, 3, all}, // a local profile: always
        {Player::eTypeRemote, 0, 0, all},    {Player::eTypeRemote, 0, 1, 0},    // k = frame
        {Player::eTypeRemote, 0, 2, all},    {Player::eTypeRemote, 0, 3, 0},
        {Player::eTypeAI, 2, 1, 0},          {Player::eTypeAI, 3, 1, all},      // k = 3 / 3 + 1 = 2
        {Player::eTypeAI, 5, 2, 0},          {Player::eTypeRemoteAI, 11, 1, all}, // k = 4 mod 4 = 0
        {Player::eTypeRemoteAI, 6, 3, 0},                                        // k = 5 mod 4 = 1
    };
    for (const Case& c : cases) {
        Player player(c.kind);
        // The player's index comes from its place in the services' list, so the previous case's
        // entry has to go before the new one is set.
        for (Player*& slot : services.players)
            slot = nullptr;
        services.players[c.playerIndex] = &player;
        services.frame = c.frame;
        kart.kart->setPlayer(&player);
        // 0x1234 is neither of the two expected results, so an update that forgot to write the
        // flags would fail instead of passing on a leftover value.
        kart.morph->updateFlags = 0x1234;
        body.driver->getAnimation()->updateFlags = 0x1234;
        kart.skin->update(0.0f);
        body.driver->update(0.0f);
        EXPECT_EQ(kart.morph->updateFlags, c.expect) << int(c.kind) << " " << c.playerIndex << " " << c.frame;
        EXPECT_EQ(body.driver->getAnimation()->updateFlags, c.expect);
    }
    // The last case's player ended with its loop pass, so the kart must let go of the pointer
    // before the fixture is torn down.
    kart.kart->setPlayer(nullptr);
}

namespace {

struct LinkOrder {
    const char* name;
    Role order[3];
};

// Builds the zero-padded 16-byte form of an attribute name that onPartUnlinked takes; "DriverBody"
// fills 10 bytes and leaves 6 zeros. The name must not be longer than 16 characters. The buffer is
// shared between calls, so a result is good only until the next one.
const uint8_t* watchName(const char* name)
{
    static uint8_t bytes[16];
    memset(bytes, 0, sizeof bytes);
    memcpy(bytes, name, strlen(name));
    return bytes;
}

} // namespace

// Activates the three parts in all six orders on a kart that is already active. The kart's own
// links come out the same each time, but the driver knows only the parts that arrived after the
// body, because a later body does not pick up an earlier head or helmet.
TEST_F(KartAnimationTest, PartsLinkInEveryOrder)
{
    const LinkOrder orders[] = {
        {"body head helmet", {Role::Body, Role::Head, Role::Helmet}},
        {"body helmet head", {Role::Body, Role::Helmet, Role::Head}},
        {"head body helmet", {Role::Head, Role::Body, Role::Helmet}},
        {"head helmet body", {Role::Head, Role::Helmet, Role::Body}},
        {"helmet body head", {Role::Helmet, Role::Body, Role::Head}},
        {"helmet head body", {Role::Helmet, Role::Head, Role::Body}},
    };
    for (const LinkOrder& order : orders) {
        SCOPED_TRACE(order.name);
        AnimObject& kart = kartWithParts();
        ASSERT_EQ(activate(kart), QE_OK);
        AnimObject* body = nullptr;
        AnimObject* head = nullptr;
        AnimObject* helmet = nullptr;
        bool bodySeen = false;
        bool headBeforeBody = false;
        bool helmetBeforeBody = false;
        for (Role role : order.order) {
            qevo::QEerrno linkCode = QE_OK;
            if (role == Role::Body) {
                body = &part(Role::Body, 1, "body", kBodyNet);
                activate(*body, &linkCode);
                bodySeen = true;
                EXPECT_EQ(linkCode, QE_OK);
            } else if (role == Role::Head) {
                head = &headPart();
                activate(*head, &linkCode);
                // Taken from whether the body has already been activated in this order, and used
                // below to predict which of the driver's links stay empty.
                headBeforeBody = !bodySeen;
                EXPECT_EQ(linkCode, QE_OK);
                // The head state reads 1 as soon as the head links, whether or not there is a
                // driver yet.
                EXPECT_EQ(kart.skin->getHeadState(), 1u);
            } else {
                helmet = &part(Role::Helmet, 3, "helmet", 0);
                activate(*helmet, &linkCode);
                helmetBeforeBody = !bodySeen;
                EXPECT_EQ(linkCode, helmetBeforeBody ? qevo::QE_ENOATTR : QE_OK); // no driver yet: half a link
            }
        }
        KartDriverComponent* driver = body->driver.get();
        EXPECT_EQ(kart.skin->getDriver(), driver);
        EXPECT_EQ(driver->getKartComponent(), kart.skin.get());
        EXPECT_EQ(driver->getKart(), kart.kart.get());
        for (AnimObject* o : {&kart, body}) {
            // Linking the body is what switches on both networks; until then the kart's own is
            // held off.
            EXPECT_TRUE(o->morph->isEnabled());
            EXPECT_EQ(o->morph->updateFlags, 0xFFFFFFFFu);
        }
        EXPECT_EQ(kart.skin->networkActive, 1);
        EXPECT_EQ(driver->networkActive, 1);
        EXPECT_EQ(kart.skin->getHeadAnimation(), head->head.get());
        // A head that came first is known to the kart alone. In "head body helmet", the kart has
        // the head's animation, while the driver's head object stays null.
        EXPECT_EQ(driver->getHeadObject(), headBeforeBody ? nullptr : head->root.get());
        EXPECT_EQ(kart.skin->getPart(KartSkinComponent::eHelmet), helmet->root.get());
        EXPECT_EQ(driver->getHelmetObject(), helmetBeforeBody ? nullptr : helmet->root.get());
        // The helmet is hidden as part of its link to the driver. Arriving before the body it
        // misses that step and stays visible, even though the kart has it recorded as its helmet.
        EXPECT_EQ(helmet->model->visible != 0, helmetBeforeBody);

        // A body that is not the linked one changes nothing; the linked one going unlinks.
        EXPECT_EQ(kart.skin->onPartUnlinked(helmet->root.get(), watchName("DriverBody")), QE_OK);
        EXPECT_EQ(kart.skin->getDriver(), driver);
        // Deactivating the linked body must clear both ends, the kart's driver pointer and the
        // driver's kart pointer, or one component would keep pointing at an object that may be
        // destroyed next.
        deactivate(*body);
        EXPECT_EQ(kart.skin->getDriver(), nullptr);
        EXPECT_EQ(driver->getKartComponent(), nullptr);
        EXPECT_EQ(driver->getHeadObject(), nullptr);
        EXPECT_FALSE(body->morph->isEnabled());
        EXPECT_EQ(driver->networkActive, 0);
        // Clears the world so that the next order starts with no parts present.
        destroyAll();
    }
}

// The reverse of linking parts to a live kart: here they all exist first and the kart finds them
// during its own activation. The driver receives both head and helmet, so the body has to be
// linked by the time those two are handled; otherwise the helmet would end as a half link with an
// error code.
TEST_F(KartAnimationTest, AKartActivatedAfterItsPartsLinksThemAll)
{
    AnimObject& body = part(Role::Body, 1, "body", kBodyNet);
    AnimObject& head = headPart();
    AnimObject& helmet = part(Role::Helmet, 3, "helmet", 0);
    for (AnimObject* o : {&body, &head, &helmet})
        activate(*o);
    AnimObject& kart = kartWithParts();
    qevo::QEerrno existCode = QE_OK;
    EXPECT_EQ(activate(kart, &existCode), QE_OK);
    EXPECT_EQ(existCode, QE_OK);
    EXPECT_EQ(kart.skin->getDriver(), body.driver.get());
    EXPECT_EQ(body.driver->getHeadObject(), head.root.get());
    EXPECT_EQ(body.driver->getHelmetObject(), helmet.root.get());
}

// Each block removes one thing a full link needs and checks how far the kart still gets. The first
// two leave a usable kart; the third makes activation itself fail.
TEST_F(KartAnimationTest, PartFailuresLeaveHalfLinksAndTheKartWorking)
{
    {
        SCOPED_TRACE("a body without a driver component");
        AnimObject& kart = kartWithParts();
        ASSERT_EQ(activate(kart), QE_OK);
        // This object carries the body's id and network but no driver component. The kart records
        // it as its body part, reports the missing component and keeps its own network off, as
        // that waits for a driver.
        AnimObject& plain = part(Role::Plain, 1, "plain", kBodyNet);
        qevo::QEerrno linkCode = QE_OK;
        activate(plain, &linkCode);
        EXPECT_EQ(linkCode, qevo::QE_ENOATTR);
        EXPECT_EQ(kart.skin->getPart(KartSkinComponent::eBody), plain.root.get());
        EXPECT_EQ(kart.skin->getDriver(), nullptr);
        EXPECT_FALSE(kart.morph->isEnabled());
        destroyAll();
    }
    {
        SCOPED_TRACE("no DriverBody attribute");
        qevo::QEerrno initCode = QE_OK;
        // Only "DriverHead" is supplied. Initialise reports the missing body attribute, yet
        // carries on far enough that the head still links and both requests and parameters
        // resolve.
        AnimObject& kart = assemble(Role::Kart, "kart", 0x10, kKartNet,
                                    {{"skin", "DriverHead", qevo::qeValueTypeWorldObjectId(), idText(2)}}, {}, true, &initCode);
        EXPECT_EQ(initCode, qevo::QE_ENOATTR);
        EXPECT_EQ(activate(kart), QE_OK);
        AnimObject& head = headPart();
        activate(head);
        EXPECT_EQ(kart.skin->getHeadAnimation(), head.head.get());
        EXPECT_TRUE(kart.skin->sendRequest(eReqBoost, true));
        EXPECT_NE(kart.skin->getParameterIndex(eParamSpeed), kNoNode);
        destroyAll();
    }
    {
        SCOPED_TRACE("no presence component");
        qevo::QEerrno initCode = QE_OK;
        // The false argument leaves out the presence component. Initialise does not notice,
        // because the attribute it needs is there; the absence only shows at activation, which
        // returns QE_ENOENT.
        AnimObject& kart = assemble(Role::Kart, "kart", 0x10, kKartNet,
                                    {{"skin", "DriverBody", qevo::qeValueTypeWorldObjectId(), idText(1)}}, {}, false, &initCode);
        EXPECT_EQ(initCode, QE_OK);
        EXPECT_EQ(activate(kart), qevo::QE_ENOENT);
        destroyAll();
    }
}

// Each of the two sides holds three references. They become valid together or not at all: with
// only "vfx_kers_bl" present, even the left side's references stay invalid.
TEST_F(KartAnimationTest, BatteryReferencesNeedBothBatteryMeshes)
{
    struct Case {
        std::vector<const char*> meshes;
        bool expect;
    };
    const Case cases[] = {
        {{"vfx_kers_bl"}, false}, {{"vfx_kers_br"}, false}, {{"vfx_kers_bl", "vfx_kers_br"}, true}, {{}, false}};
    for (const Case& c : cases) {
        AnimObject& kart = kartWithParts(c.meshes);
        for (uint32_t side = 0; side < 2; ++side) {
            for (uint32_t p = 0; p < 3; ++p)
                EXPECT_EQ(kart.skin->getBatteryRef(side, p).isValid(), c.expect) << c.meshes.size();
        }
        destroyAll();
    }
}

TEST_F(KartAnimationTest, InitialiseFindsTheDamageMeshesAndHidesTheOverlays)
{
    // The list is in the order of the DamageMesh enumeration, so mesh m must be found at part
    // index m. The part numbers used below rely on that: 2 is "ds1_nose", 5 is "ds2_parts" and 6
    // is "internal_elements".
    const std::vector<const char*> meshes = {"ds1_nose_dmg", "ds1_nose_inner", "ds1_nose", "ds2_parts_dmg",
                                             "ds2_parts_inner", "ds2_parts", "internal_elements"};
    AnimObject& kart = kartWithParts(meshes);
    qevo::QeModelComponent& model = *kart.model;
    for (uint32_t m = 0; m < KartSkinComponent::eDamageMeshes; ++m)
        EXPECT_EQ(kart.skin->getMesh(KartSkinComponent::DamageMesh(m)), int16_t(m));
    // After initialise the "_dmg" and "_inner" overlays are hidden, and the three plain meshes at
    // 2, 5 and 6 are left showing.
    const bool shownAfterInit[] = {false, false, true, false, false, true, true};
    for (uint32_t m = 0; m < 7; ++m)
        EXPECT_EQ(model.isPartVisible(int32_t(m)), shownAfterInit[m]) << meshes[m];
    struct Case {
        uint32_t state;
        bool nose, parts, internal;
    };
    // Each state sets all three meshes again and does not depend on the one before. State 1, for
    // example, keeps "ds1_nose" hidden and brings back "ds2_parts" that state 0 had hidden, while
    // state 2 shows both and hides the internals.
    for (const Case& c : {Case{0, false, false, true}, Case{1, false, true, true}, Case{2, true, true, false}}) {
        kart.skin->applyDamageMeshes(c.state, true);
        EXPECT_EQ(model.isPartVisible(2), c.nose);
        EXPECT_EQ(model.isPartVisible(5), c.parts);
        EXPECT_EQ(model.isPartVisible(6), c.internal);
    }
}

// Sets slots on the kart only and lets the driver's update copy them. Slots 13 and 21 sit right
// beside the excluded 14, 15 and 20, so an exclusion that reached one slot too far would show.
TEST_F(KartAnimationTest, TheDriverMirrorsEveryKartSlotButTheDamageOnes)
{
    auto [kart, body] = kartWithDriver();
    for (uint32_t slot : {13u, 14u, 15u, 20u, 21u})
        kart.skin->setParameter(slot, 1.0f);
    body.driver->update(0.0f);
    for (uint32_t slot : {13u, 14u, 15u, 20u, 21u}) {
        // The driver has no index for some slots, so the parameter is looked up by name in the
        // body's network, which does contain it. That makes it possible to prove that nothing was
        // written there.
        const uint16_t index = body.morph->findControlParameter(kKartParams[slot].name);
        ASSERT_NE(index, kNoNode);
        const bool kartOnly = slot == 14 || slot == 15 || slot == 20;
        EXPECT_EQ(networkFloat(body, index), kartOnly ? 0.0f : 1.0f) << kKartParams[slot].name;
        EXPECT_EQ(networkFloat(kart, kart.skin->getParameterIndex(slot)), 1.0f);
    }
}

// A face network is recognised by its name alone: a known prefix followed by exactly four
// characters, so "DrvrFace" + "AB12" matches and "DrvrFace" + "AB123" does not. The bodies here
// use the ordinary driver network, so each name would be found if the lookup ran.
TEST_F(KartAnimationTest, AFaceNetworkNeverMirrorsLooksUpOrPins)
{
    for (const char* name : {"DrvrFaceAB12", "DrvrFace____", "OneBone1234"}) {
        SCOPED_TRACE(name);
        AnimObject& kart = kartWithParts();
        ASSERT_EQ(activate(kart), QE_OK);
        AnimObject& face = part(Role::Body, 1, name, kBodyNet);
        activate(face);
        EXPECT_TRUE(face.driver->isFaceNetwork());
        for (uint32_t s = 0; s < kKartParamSlots; ++s)
            EXPECT_EQ(face.driver->getParameterIndex(s), kNoNode);
        for (uint32_t r = 0; r < kKartRequests; ++r)
            EXPECT_EQ(face.driver->getRequestId(r), -1);
        kart.skin->setParameter(eParamLookBack, 1.0f);
        face.driver->update(0.0f);
        EXPECT_EQ(networkFloat(face, face.morph->findControlParameter("look_back")), 0.0f);
        step(2);
        const int32_t attach = face.driver->findNode("bone_driver_attach_bone");
        ASSERT_GE(attach, 0);
        EXPECT_TRUE(near(face.driver->getBoneTransform(attach).position, 0.0f, 0.5f, 0.0f)); // where its rig puts it
        // The bone search itself must not have run; a search that merely found nothing would not
        // be enough.
        EXPECT_FALSE(face.driver->getBoneBlock().looked);
        destroyAll();
    }
    AnimObject& kart = kartWithParts();
    ASSERT_EQ(activate(kart), QE_OK);
    AnimObject& longer = part(Role::Body, 1, "DrvrFaceAB123", kBodyNet); // a fifth character: a driver
    activate(longer);
    EXPECT_FALSE(longer.driver->isFaceNetwork());
}

// The driver's attach bone is moved onto the kart's body bone, and the rest of the driver's
// skeleton has to move with it. Checking the attach bone alone would miss a pin that left its
// children behind.
TEST_F(KartAnimationTest, TheDriverSkeletonFollowsTheKartBodyBone)
{
    auto [kart, body] = kartWithDriver();
    step(3);
    const int32_t kartBody = kart.skin->findBone("bone_body_01");
    const int32_t attach = body.driver->findNode("bone_driver_attach_bone");
    const int32_t pelvis = body.driver->findNode("bone_pelvis");
    ASSERT_GE(kartBody, 0);
    ASSERT_GE(attach, 0);
    const qevo::QeVector4 target = kart.skin->getBoneTransform(kartBody).position;
    const qevo::QeVector4 pinned = body.driver->getBoneTransform(attach).position;
    EXPECT_TRUE(near(pinned, target.x, target.y, target.z, 1e-3f));
    // The bones below moved with it: the pelvis keeps its offset in the attach bone's frame,
    // (-0.07, 0, 0.3) in the rig (data/animation/driver_body.anet).
    const float rigOffset = std::sqrt(0.07f * 0.07f + 0.3f * 0.3f);
    const qevo::QeVector4 below = body.driver->getBoneTransform(pelvis).position;
    EXPECT_NEAR(std::sqrt((below.x - pinned.x) * (below.x - pinned.x) + (below.y - pinned.y) * (below.y - pinned.y) +
                          (below.z - pinned.z) * (below.z - pinned.z)),
                rigOffset, 1e-3f);
    EXPECT_EQ(body.driver->getBoneBlock().kartBodyBone, kartBody);
}

// Follows one driver through three placements: riding in head state 1, detached at a fixed matrix,
// and attached again. The head's and the body's networks swap over at each end, so exactly one of
// the two is enabled.
TEST_F(KartAnimationTest, HeadStatesPlaceTheDriverAndCountTheHiding)
{
    AnimObject& kart = kartWithParts();
    ASSERT_EQ(activate(kart), QE_OK);
    AnimObject& body = part(Role::Body, 1, "body", kBodyNet);
    AnimObject& head = headPart();
    AnimObject& helmet = part(Role::Helmet, 3, "helmet", 0);
    for (AnimObject* o : {&body, &head, &helmet})
        activate(*o);
    const uint16_t faceDetached = head.morph->findControlParameter("face_detached");
    ASSERT_NE(faceDetached, kNoNode);

    kart.skin->setHeadState1();
    EXPECT_TRUE(head.morph->isEnabled());
    EXPECT_FALSE(body.morph->isEnabled());
    EXPECT_EQ(networkFloat(head, faceDetached), 0.0f);
    EXPECT_FALSE(body.model->isPartVisible(body.model->findPart("neck")));
    // The mask picks out two visibility bits that exclude each other: 0x200 is set in head state
    // 1, and attachHead replaces it with 0x400.
    EXPECT_EQ(kart.skin->visibility & 0x600, 0x200);

    // An identity rotation with the position (5, 6, 7) in elements 12 to 14, far from anywhere the
    // kart is moved below.
    float detached[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    kart.skin->detachHead(detached);
    EXPECT_EQ(kart.kart->suppressCount, 1u);
    EXPECT_EQ(networkFloat(head, faceDetached), 1.0f);
    // The kart moves to x = 10 and then x = -20, and after each postUpdate all three parts must
    // still hold the detached matrix. The byte comparison is fair because the matrix is copied,
    // not recomputed.
    for (float x : {10.0f, -20.0f}) {
        float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
        kart.root->setWorldMatrix(moved, nullptr);
        body.driver->postUpdate(0.0f);
        for (AnimObject* o : {&body, &head, &helmet})
            EXPECT_EQ(memcmp(o->root->worldMatrix, detached, sizeof detached), 0);
    }

    kart.skin->attachHead();
    EXPECT_EQ(kart.kart->suppressCount, 0u);
    EXPECT_TRUE(body.morph->isEnabled());
    EXPECT_FALSE(head.morph->isEnabled());
    EXPECT_TRUE(body.model->isPartVisible(body.model->findPart("neck")));
    EXPECT_EQ(kart.skin->visibility & 0x600, 0x400);
    // Attaching changes the state only; the body takes the kart's matrix, last moved to x = -20,
    // in this postUpdate.
    body.driver->postUpdate(0.0f);
    EXPECT_EQ(memcmp(body.root->worldMatrix, kart.root->worldMatrix, sizeof detached), 0);
    kart.skin->attachHead(); // already at 0: stays there
    EXPECT_EQ(kart.kart->suppressCount, 0u);
}

// The same pin as the driver's, but applied to the head's skeleton. In this state the body's
// network is off, so the head can't get its place from the driver's bones.
TEST_F(KartAnimationTest, HeadStateOnePinsTheHeadToTheKartBody)
{
    AnimObject& kart = kartWithParts();
    ASSERT_EQ(activate(kart), QE_OK);
    AnimObject& body = part(Role::Body, 1, "body", kBodyNet);
    AnimObject& head = headPart();
    activate(body);
    activate(head);
    kart.skin->setHeadState1();
    step(2);
    const qevo::QeVector4 target = kart.skin->getBoneTransform(kart.skin->findBone("bone_body_01")).position;
    const int32_t attach = head.head->findBone("bone_driver_attach_bone");
    ASSERT_GE(attach, 0);
    EXPECT_TRUE(near(head.head->getBoneTransform(attach).position, target.x, target.y, target.z, 1e-3f));
}

TEST_F(KartAnimationTest, WheelPositionsAreTheRigsHubs)
{
    auto [kart, body] = kartWithDriver();
    step(2);
    // The wheel index runs around the kart: 0 and 1 share z = 0.8, 2 and 3 share z = -0.7, and x
    // goes minus, plus, plus, minus. Swapping 2 and 3 would fail on the sign of x.
    const float hubs[4][3] = {{-0.6f, 0.3f, 0.8f}, {0.6f, 0.3f, 0.8f}, {0.6f, 0.3f, -0.7f}, {-0.6f, 0.3f, -0.7f}};
    for (uint32_t w = 0; w < 4; ++w) {
        qevo::QeVector4 p;
        kart.skin->getWheelPosition(w, &p);
        EXPECT_NEAR(p.x, hubs[w][0], 1e-4f) << w;
        EXPECT_NEAR(p.y, hubs[w][1], 0.02f) << w; // the body bobs a centimetre
        EXPECT_NEAR(p.z, hubs[w][2], 1e-4f) << w;
    }
    qevo::QeVector4 none;
    // Index 4 is one past the last wheel and gives the origin instead of reading beyond the four
    // hubs.
    kart.skin->getWheelPosition(4, &none);
    EXPECT_TRUE(near(none, 0, 0, 0));
}

// One segment is drawn from each bone to its parent, so a chain of n bones gives n - 1, up to the
// limit: 50 bones give 49, 129 give exactly 128, and 200 would give 199 but stop at 128.
TEST_F(KartAnimationTest, SkeletonDrawingStopsAt128Segments)
{
    struct Case {
        uint32_t bones;
        uint32_t segments;
    };
    for (const Case& c : {Case{1, 0}, Case{50, 49}, Case{129, 128}, Case{200, 128}}) {
        qevo::QeRnSkeleton skeleton(objectPool);
        ASSERT_EQ(skeleton.setBoneCount(c.bones), QE_OK);
        for (uint32_t b = 0; b < c.bones; ++b) {
            // Builds a single chain: bone 0 gets parent -1, which marks the root and draws no
            // segment, and each later bone hangs from the one before it.
            skeleton.parents[b] = int16_t(b) - 1;
            skeleton.bindTransforms[b] = qevo::QeTransform::fromPositionRotation({0, 0.1f, 0, 0}, {0, 0, 0, 1});
        }
        qevo::QeRnSkeletonPose pose(objectPool);
        ASSERT_EQ(pose.setSkeleton(&skeleton), QE_OK);
        pose.resetToBindPose();
        std::vector<uint8_t> buffer(1u << 20);
        qevo::QeDebugDrawContext context(qevo::QeFixedString32("test"), buffer.data(), uint32_t(buffer.size()));
        qevo::QeMatrix4 world;
        qevo::qeMatrixIdentity(&world);
        EXPECT_EQ(KartMorphemeComponent::drawPoseSkeleton(context, pose, world), c.segments) << c.bones;
    }
}

// The eleventh component must initialise normally and find its owner; it is only left out of the
// list, which has ten places.
TEST_F(KartAnimationTest, OnlyTenTestComponentsAreListed)
{
    AnimObject& kart = kartWithParts();
    std::vector<std::unique_ptr<KartAnimTTest>> tests;
    for (int i = 0; i < 11; ++i) {
        tests.push_back(std::make_unique<KartAnimTTest>());
        // The parent must be set before initialise, which takes the owner from it.
        tests.back()->parent = kart.root.get();
        EXPECT_EQ(tests.back()->initialise(*kart.instance, resolver), QE_OK);
        EXPECT_EQ(tests.back()->owner, kart.root.get());
    }
    EXPECT_EQ(KartAnimTTest::listedCount(), 10u);
    EXPECT_EQ(KartAnimTTest::listed(9), tests[9].get());
    EXPECT_EQ(KartAnimTTest::listed(10), nullptr);
    // Destroying the components removes them from the shared list, so no stale pointers are left
    // for later tests.
    tests.clear();
    EXPECT_EQ(KartAnimTTest::listedCount(), 0u);
}

// Follows a boost the whole way: the request starts a clip, the clip raises event 51, and the
// event component starts the boost pending on the kart. The boost is therefore applied when the
// animation says so, not when it is requested.
TEST_F(KartAnimationTest, ABoostRequestDeliversEvent51ToKartEventsAfterTheNetworksDelay)
{
    auto [kart, body] = kartWithDriver();
    Player player(Player::eTypeProfile);
    kart.kart->setPlayer(&player);
    kart.kart->pendingBoost = 2;
    EXPECT_TRUE(kart.skin->sendRequest(eReqBoost3, true));
    // Counts over everything sent since the start of the test, so the expected totals build up: 0,
    // then 1, then 2.
    auto boosts = [&] { return std::count(services.sent.begin(), services.sent.end(), std::string("BOOSTAPPLIED")); };
    step(3); // 0.05 s: the boost clip raises 51 at 0.1 s
    EXPECT_EQ(boosts(), 0);
    step(30);
    EXPECT_EQ(boosts(), 1);
    EXPECT_EQ(kart.kart->pendingBoost, 0u);
    EXPECT_EQ(kart.kart->boostKind, 2u);
    // A second boost while the first holds its last frame plays again.
    kart.kart->pendingBoost = 1;
    EXPECT_TRUE(kart.skin->sendRequest(eReqBoost, true));
    step(30);
    EXPECT_EQ(boosts(), 2);
    // The player is local and goes before the fixture does, so the kart must not keep its pointer.
    kart.kart->setPlayer(nullptr);
}

TEST_F(KartAnimationTest, AGestureWaitsForTheDriversUndamagedStateThenPlays)
{
    AnimObject& kart = kartWithParts();
    ASSERT_EQ(activate(kart), QE_OK);
    // The 4 and the 1 come out again below as the gesture variation and the left/right parameter.
    // They are written when the gesture starts, not when it is requested.
    EXPECT_TRUE(kart.skin->requestReaction(4, 1, 0.0f, 5.0f, false));
    kart.skin->updateReactions(0.1f); // no driver: nothing plays
    EXPECT_EQ(kart.skin->gestures.pending, 1);
    AnimObject& body = part(Role::Body, 1, "body", kBodyNet);
    activate(body);
    // The driver's network needs a step to enter its first state before the kart can regard the
    // driver as ready.
    step(1);
    ASSERT_TRUE(kart.skin->isDriverReady());
    kart.skin->updateReactions(0.1f);
    EXPECT_EQ(kart.skin->gestures.pending, 0);
    EXPECT_EQ(kart.skin->getSlot(eParamGesVars).getValue(), 4.0f);
    EXPECT_EQ(kart.skin->getSlot(eParamGestureLeftRight).getValue(), 1.0f);
    // updateReactions only hands the gesture over; the driver's network enters the gesture state
    // while it is stepped.
    step(2);
    EXPECT_TRUE(body.driver->isNodeActive(1)); // "Network|GesturesHappy"
}

TEST_F(KartAnimationTest, ShowingTheBodyOrNoseAgainKeepsTheDamage)
{
    const std::vector<const char*> meshes = {"ds1_nose_dmg", "ds1_nose_inner", "ds1_nose", "ds2_parts_dmg",
                                             "ds2_parts_inner", "ds2_parts", "internal_elements", "main_body"};
    AnimObject& kart = kartWithParts(meshes);
    ASSERT_EQ(activate(kart), QE_OK);
    // The events component reaches the model and the damage rules through the kart, so both
    // pointers are set by hand here.
    kart.kart->modelComponent = kart.model.get();
    kart.kart->skinComponent = kart.skin.get();
    struct Case {
        uint32_t event;
        uint32_t damage;
        bool nose, parts;
    };
    // Showing a group would by itself reveal both "ds1_nose" and "ds2_parts", so the damage state
    // has to be applied again afterwards. With damage 1, event 183 ends with the nose hidden and
    // the parts visible.
    const Case cases[] = {{183, 0, false, false}, {183, 1, false, true}, {183, 2, true, true}, {180, 0, false, false}};
    for (const Case& c : cases) {
        kart.kart->damage.state = c.damage;
        kart.events->onAnimationEvent(c.event == 183 ? 170 : 167); // hidden first
        kart.events->onAnimationEvent(c.event);
        EXPECT_EQ(kart.model->isPartVisible(2), c.nose) << c.event << " " << c.damage;
        EXPECT_EQ(kart.model->isPartVisible(5), c.parts) << c.event << " " << c.damage;
        // Internals must be visible for damage 0 and 1; for damage 2 this check accepts either
        // result.
        EXPECT_TRUE(kart.model->isPartVisible(6) || c.damage == 2);
    }
    kart.kart->skinComponent = nullptr;
}
