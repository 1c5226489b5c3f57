// XAnim databases, their sequences on an XAnim node, and the element animation slots they play:
// documents compiled from XAnim sources, elements loaded from layouts whose animation assets are
// small keyframe channel sets of the test.
#include "../QeUIDocRig.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/animation/QeUIElementAnimation.h"
#include "architecture/high_level/ui/animation/QeUIKeyframes.h"
#include "architecture/high_level/ui/animation/QeUIXAnimDatabase.h"
#include "architecture/high_level/ui/animation/QeUIXAnimNode.h"
#include "architecture/high_level/ui/animation/QeUIXAnimPlayer.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/elements/QeUIWalk.h"
#include "architecture/high_level/ui/layout/QeUILayoutAsset.h"
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"

#include <cstring>
#include <string>

using namespace qevo;

namespace uicore {

namespace {

constexpr uint64_t kMoveAsset = 0x51;  // translation x from 0 to 4 over 4 s
constexpr uint64_t kNamedAsset = 0x52; // named channels only
constexpr uint64_t kMissingAsset = 0x99;
constexpr int32_t kAnimId = 7;

const float kMoveTimes[] = {0.0f, 4.0f};
const float kMoveValues[] = {0, 0, 0, 0, 4, 0, 0, 0};
const QeUIKeyframeChannel kMoveChannel{"position", 2, kMoveTimes, kMoveValues};
const QeUIKeyframeGroup kMoveGroup{QeUIKeyframeGroupKind::translation, 1, &kMoveChannel};
const QeUIKeyframeChannelSet kMoveSet{1, &kMoveGroup};

const float kNamedTimes[] = {0.0f, 1.0f};
const float kFillValues[] = {0, 0, 0, 0, 1, 1, 1, 1};
const float kTintValues[] = {2, 0.5f, 1, 3, 2, 0.5f, 1, 3};
const float kStrayValues[] = {9, 9, 9, 9, 9, 9, 9, 9};
const QeUIKeyframeChannel kNamedChannels[] = {
    {"g_loadFillControl", 2, kNamedTimes, kFillValues},
    {"FontTintColour", 2, kNamedTimes, kTintValues},
    {"noSuchConstant", 2, kNamedTimes, kStrayValues},
};
const QeUIKeyframeGroup kNamedGroup{QeUIKeyframeGroupKind::named, 3, kNamedChannels};
const QeUIKeyframeChannelSet kNamedSet{1, &kNamedGroup};

const QeUIKeyframeChannelSet* findTestAnimation(void*, uint64_t assetId)
{
    if (assetId == kMoveAsset)
        return &kMoveSet;
    if (assetId == kNamedAsset)
        return &kNamedSet;
    return nullptr;
}

// The element colour record the walk fills: colour, modulate colour, colour shift, fill value.
struct ColourRecord {
    float colour[4] = {1, 1, 1, 1};
    float modulate[4] = {1, 1, 1, 1};
    float shift[4] = {0, 0, 0, 0};
    float fill = 0.0f;
};

const char* const kLayout = R"(<layout name="xanim_test" type="Scene">
  <element name="moving" type="eNull" elementId="201"><anim asset="0x51"/></element>
  <element name="tinted" type="eNull" elementId="202"><anim asset="0x52"/></element>
  <element name="plain" type="eNull" elementId="203"/>
  <element name="lost" type="eNull" elementId="204"><anim asset="0x99"/></element>
  <element name="second" type="eNull" elementId="205"><anim asset="0x51"/></element>
</layout>)";

const char* const kDatabase = R"(<xanim anim_id="7">
  <sequence id="1"><GoTo frame="30"/><Wait time="0.5"/><Event pin="fadeDone"/></sequence>
  <sequence id="2"><GoTo frame="0"/><PlayTo frame="120"/></sequence>
  <sequence id="3"><PlayLoop start="10" end="40"/></sequence>
  <sequence id="4"><Event pin="first"/></sequence>
  <sequence id="4"><Event pin="second"/></sequence>
</xanim>)";

} // namespace

class UIXAnim : public UIDocs {
protected:
    void SetUp() override
    {
        UIDocs::SetUp();
        players().setAnimationLookup(&findTestAnimation, nullptr);
    }
    void TearDown() override
    {
        if (root != nullptr)
            destroy(root);
        UIDocs::TearDown();
    }
    QeUIXAnimPlayerList& players() { return *system.getXAnimPlayers(); }

    // Loads the test layout and binds its slots as a finished layout load does.
    void loadLayout()
    {
        std::vector<uint8_t> bytes = compileUI(kLayout);
        ASSERT_EQ(load(bytes, &root), QE_OK);
        EXPECT_EQ(QeUIElementAnimation::bindTree(*root), QE_ENOENT) << "the slot of a missing asset stays unbound";
    }
    QeUIElementBase* element(uint32_t index) { return root->getChild(index); }

    int32_t loadDatabase(const char* source)
    {
        std::vector<uint8_t> bytes = compileUI(source);
        int32_t animId = -1;
        EXPECT_EQ(system.onXAnimAssetload(bytes.data(), uint32_t(bytes.size()), &animId), QE_OK);
        return animId;
    }

    // An XAnim node on element 201 naming the test database.
    QeUIXAnimNode* makeNode(uint32_t elementId = 201)
    {
        QeUIXAnimNode* node = static_cast<QeUIXAnimNode*>(make(QeUIXAnimNode::kTag, "xa"));
        EXPECT_EQ(node->bindElementId(elementId), QE_OK);
        node->setAnimId(kAnimId);
        return node;
    }

    // The "startSequence" event with its "sequenceId" attribute, as a link delivers it.
    void sendStart(QeUIXAnimNode& node, uint32_t sequenceId)
    {
        const uint32_t id = qeUISignal::sequenceId.hash;
        const QeUIAttributeType type = QeUIAttributeType::ui32;
        uint8_t* attributes = nullptr;
        ASSERT_EQ(qeUIBuildAttributes(pool, &id, &type, 1, &attributes), QE_OK);
        ASSERT_EQ(qeUISetAttribute(attributes, id, type, &sequenceId), QE_OK);
        QeUIPin pin;
        pin.set(qeUISignal::startSequence.hash, node.getId());
        pin.attributes = attributes;
        node.onLinkEvent(pin, &node, &node, 0);
        pool.deallocate(attributes);
    }

    // One UI frame in the system's order: nodes, the signal drain, the players.
    void frame(QeUIXAnimNode* node, float dt)
    {
        if (node != nullptr)
            node->update(dt);
        events().drain();
        players().advance(dt);
    }

    QeUIElementBase* root = nullptr;
};

TEST_F(UIXAnim, ReadsTheSampleDatabase)
{
    ASSERT_EQ(loadDatabase(kDatabase), kAnimId);
    const QeUIXAnimDatabase* database = system.findXAnimDatabase(kAnimId);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->sequenceCount, 5u);
    EXPECT_FLOAT_EQ(database->frameRate, 60.0f);
    const QeUIXAnimSequence& first = database->sequences[0];
    ASSERT_EQ(first.commandCount, 3u);
    EXPECT_EQ(first.commands[0]->id(), QeUIXAnimCommandId::goTo);
    EXPECT_EQ(first.commands[1]->id(), QeUIXAnimCommandId::wait);
    EXPECT_EQ(first.commands[2]->id(), QeUIXAnimCommandId::event);
    EXPECT_EQ(database->findSequence(3), 2);
    EXPECT_EQ(database->findSequence(4), 3) << "a repeated SequenceId finds the first";
    EXPECT_EQ(database->findSequence(99), -1);
}

// Documents written value by value, each breaking one rule of the format.
static std::string databaseDocument(const std::string& rootExtra, const std::string& sequence)
{
    return "<document><dict>" + rootExtra + "<list key=\"Sequences\">" + sequence + "</list></dict></document>";
}
static std::string command(uint32_t id, const std::string& parameters)
{
    return "<dict><uint32 key=\"CommandId\">" + std::to_string(id) + "</uint32><dict key=\"Parameters\">" + parameters +
           "</dict></dict>";
}
static std::string sequenceOf(const std::string& commands)
{
    return "<dict><int32 key=\"SequenceId\">1</int32><list key=\"Commands\">" + commands + "</list></dict>";
}

TEST_F(UIXAnim, RefusesMalformedDatabases)
{
    const std::string id = "<int32 key=\"AnimId\">7</int32>";
    const uint32_t goTo = uint32_t(QeUIXAnimCommandId::goTo);
    const uint32_t playLoop = uint32_t(QeUIXAnimCommandId::playLoop);
    const uint32_t wait = uint32_t(QeUIXAnimCommandId::wait);
    const uint32_t event = uint32_t(QeUIXAnimCommandId::event);
    const std::string goodCommand = command(goTo, "<text key=\"Frame\">30</text>");
    struct Case {
        const char* what;
        std::string source;
    };
    const Case cases[] = {
        {"no AnimId", databaseDocument("", sequenceOf(goodCommand))},
        {"Sequences is no list",
         "<document><dict>" + id + "<int32 key=\"Sequences\">3</int32></dict></document>"},
        {"no Sequences", "<document><dict>" + id + "</dict></document>"},
        {"a sequence is no dictionary", databaseDocument(id, "<int32>1</int32>")},
        {"no SequenceId", databaseDocument(id, "<dict><list key=\"Commands\">" + goodCommand + "</list></dict>")},
        {"no Commands", databaseDocument(id, "<dict><int32 key=\"SequenceId\">1</int32></dict>")},
        {"an empty sequence", databaseDocument(id, sequenceOf(""))},
        {"an unknown command id", databaseDocument(id, sequenceOf(command(12345, "<text key=\"Frame\">3</text>")))},
        {"no Parameters", databaseDocument(id, sequenceOf("<dict><uint32 key=\"CommandId\">" + std::to_string(goTo) +
                                                          "</uint32></dict>"))},
        {"a frame that is no number", databaseDocument(id, sequenceOf(command(goTo, "<text key=\"Frame\">3x</text>")))},
        {"a negative frame", databaseDocument(id, sequenceOf(command(goTo, "<text key=\"Frame\">-1</text>")))},
        {"a frame past 32 bits", databaseDocument(id, sequenceOf(command(goTo, "<text key=\"Frame\">99999999999</text>")))},
        {"a frame of another type", databaseDocument(id, sequenceOf(command(goTo, "<int32 key=\"Frame\">3</int32>")))},
        {"a loop without its end", databaseDocument(id, sequenceOf(command(playLoop, "<text key=\"StartFrame\">3</text>")))},
        {"a wait of no time", databaseDocument(id, sequenceOf(command(wait, "<text key=\"Time\">nan</text>")))},
        {"an event without its pin", databaseDocument(id, sequenceOf(command(event, "")))},
        {"a bad command after good ones",
         databaseDocument(id, sequenceOf(goodCommand) + sequenceOf(goodCommand + command(wait, "")))},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = compileUI(c.source);
        ASSERT_FALSE(bytes.empty()) << c.what;
        QeValuePackage package;
        ASSERT_EQ(qeUIOpenDocument(bytes.data(), uint32_t(bytes.size()), &package), QE_OK) << c.what;
        QeUIXAnimDatabase* database = nullptr;
        EXPECT_EQ(qeUIReadXAnimDatabase(pool, package, &database), QE_EIO) << c.what;
        EXPECT_EQ(database, nullptr) << c.what;
        int32_t animId = -1;
        EXPECT_EQ(system.onXAnimAssetload(bytes.data(), uint32_t(bytes.size()), &animId), QeUISystem::kXAnimUnreadable) << c.what;
        EXPECT_EQ(animId, -1) << c.what << ": the anim id is written only for a database";
    }
    const uint8_t garbage[] = {'U', 'I', 'X', 'A', 0, 1, 2, 3, 4, 5, 6, 7};
    int32_t animId = -1;
    EXPECT_EQ(system.onXAnimAssetload(garbage, sizeof(garbage), &animId), QeUISystem::kXAnimUnreadable);
    EXPECT_EQ(system.getXAnimDatabaseCount(), 0u);
}

TEST_F(UIXAnim, RegistryFindsAndRemovesTheOldestOfAnId)
{
    loadDatabase(kDatabase);
    loadDatabase(R"(<xanim anim_id="7"><sequence id="9"><GoTo frame="1"/></sequence></xanim>)");
    EXPECT_EQ(system.getXAnimDatabaseCount(), 2u);
    EXPECT_EQ(system.findXAnimDatabase(kAnimId)->sequenceCount, 5u) << "the older is found first";
    EXPECT_EQ(system.removeXAnimDatabase(kAnimId), QE_OK);
    EXPECT_EQ(system.findXAnimDatabase(kAnimId)->sequenceCount, 1u);
    EXPECT_EQ(system.removeXAnimDatabase(kAnimId), QE_OK);
    EXPECT_EQ(system.removeXAnimDatabase(kAnimId), QE_ENOENT);
    EXPECT_EQ(system.findXAnimDatabase(kAnimId), nullptr);
}

// dt = 1/64 s, so the half-second wait is counted down exactly in 32 updates.
TEST_F(UIXAnim, GoToWaitEventTimeline)
{
    loadLayout();
    loadDatabase(kDatabase);
    QeUIXAnimNode* node = makeNode();
    const float dt = 1.0f / 64.0f;
    sendStart(*node, 1);
    EXPECT_EQ(node->getCurrentSequence(), 0);
    EXPECT_EQ(node->getCurrentCommand(), 0) << "GoTo starts in the call that starts the sequence";
    EXPECT_FLOAT_EQ(element(0)->getAnimationTime(), 0.5f);
    frame(node, dt);
    EXPECT_EQ(node->getCurrentCommand(), 1) << "the next update finds GoTo finished and starts Wait";
    EXPECT_EQ(node->remainingWait, 0.5f);
    for (int update = 2; update <= 32; ++update) {
        frame(node, dt);
        ASSERT_EQ(node->getCurrentCommand(), 1) << "update " << update;
        EXPECT_EQ(node->remainingWait, 0.5f - float(update - 1) * dt) << "update " << update;
        EXPECT_EQ(count("xa", QeStringId("fadeDone")), 0);
    }
    frame(node, dt);
    EXPECT_EQ(node->getCurrentCommand(), 2);
    EXPECT_EQ(count("xa", QeStringId("fadeDone")), 1) << "the event fires in the update in which Wait finishes";
    frame(node, dt);
    EXPECT_EQ(node->getCurrentSequence(), -1) << "the update after that ends the sequence";
    EXPECT_EQ(node->getLastRunResult(), -1);
    EXPECT_EQ(count("xa", QeStringId("fadeDone")), 1);
}

TEST_F(UIXAnim, PlayToStopsExactlyAtItsFrame)
{
    loadLayout();
    loadDatabase(kDatabase);
    QeUIXAnimNode* node = makeNode();
    sendStart(*node, 2);
    float last = element(0)->getAnimationTime();
    int frames = 0;
    while (node->getCurrentSequence() != -1 && frames < 1000) {
        frame(node, 1.0f / 60.0f);
        const float now = element(0)->getAnimationTime();
        EXPECT_LE(now, 2.0f) << "never past the target";
        EXPECT_GE(now, last);
        last = now;
        ++frames;
    }
    EXPECT_EQ(element(0)->getAnimationTime(), 2.0f);
    EXPECT_TRUE(element(0)->isAnimationFinished());
    EXPECT_GE(frames, 120);
    EXPECT_LE(frames, 124);
    const QeUIXAnimPlayer* player = element(0)->getAnimationSlot(0);
    EXPECT_FLOAT_EQ(player->translation.x, 2.0f) << "the final time was sampled";
}

TEST_F(UIXAnim, PlayLoopWrapsAndNeverFinishes)
{
    loadLayout();
    loadDatabase(kDatabase);
    QeUIXAnimNode* node = makeNode();
    sendStart(*node, 3);
    int wraps = 0;
    float last = element(0)->getAnimationTime();
    for (int i = 0; i < 300; ++i) {
        frame(node, 1.0f / 60.0f);
        const float now = element(0)->getAnimationTime();
        EXPECT_LE(now, 40.0f / 60.0f);
        if (now < last) {
            EXPECT_EQ(now, 10.0f / 60.0f) << "a wrap lands on the loop start";
            ++wraps;
        }
        last = now;
    }
    EXPECT_GE(wraps, 8) << "30 frames a lap after the first";
    EXPECT_EQ(node->getCurrentSequence(), 2);
    EXPECT_EQ(node->getCurrentCommand(), 0) << "the command never reports finished by itself";
    EXPECT_FALSE(element(0)->isAnimationFinished());
}

TEST_F(UIXAnim, ReversingEasesThroughZeroSpeed)
{
    loadLayout();
    QeUIElementBase* e = element(0);
    e->playAnimationRange(0.0f, 4.0f);
    e->playAnimation();
    for (int i = 0; i < 30; ++i)
        frame(nullptr, 1.0f / 60.0f);
    const QeUIXAnimPlayer* player = e->getAnimationSlot(0);
    EXPECT_EQ(player->speed, 1.0f);
    e->setAnimationTarget(0.0f);
    e->playAnimation();
    EXPECT_EQ(player->direction, -1);
    EXPECT_EQ(player->speed, 1.0f) << "the forward speed is kept";
    float last = e->getAnimationTime();
    int forwardFrames = 0;
    for (int i = 0; i < 400 && !e->isAnimationFinished(); ++i) {
        frame(nullptr, 1.0f / 60.0f);
        const float now = e->getAnimationTime();
        if (player->speed > 0.0f) {
            EXPECT_GT(now, last) << "still moving forward while the speed is above zero";
            ++forwardFrames;
        } else if (player->speed < 0.0f) {
            EXPECT_LT(now, last) << "backward once the speed is below zero";
        }
        last = now;
    }
    // 1 / 7.5 s to reach zero: 8 frames at 60 per second, the eighth landing on exactly zero (a
    // frame that moves nothing, after which the player must keep playing).
    EXPECT_EQ(forwardFrames, 7);
    EXPECT_TRUE(e->isAnimationFinished());
    EXPECT_EQ(e->getAnimationTime(), 0.0f);
    EXPECT_EQ(player->speed, -1.0f);
}

TEST_F(UIXAnim, RepeatedSequenceIdStartsTheFirst)
{
    loadLayout();
    loadDatabase(kDatabase);
    QeUIXAnimNode* node = makeNode();
    sendStart(*node, 4);
    EXPECT_EQ(node->getCurrentSequence(), 3);
    events().drain();
    EXPECT_EQ(count("xa", QeStringId("first")), 1);
    EXPECT_EQ(count("xa", QeStringId("second")), 0);
    sendStart(*node, 77);
    EXPECT_EQ(node->getCurrentSequence(), -1) << "an unknown id stops the running sequence and starts none";
}

TEST_F(UIXAnim, StartSequenceNeedsItsAttributeAndADatabase)
{
    loadLayout();
    QeUIXAnimNode* node = makeNode();
    sendStart(*node, 1);
    EXPECT_EQ(node->getCurrentSequence(), -1) << "no database with the node's id";
    EXPECT_EQ(node->findDatabase(), QE_ENOATTR);
    loadDatabase(kDatabase);
    QeUIPin bare;
    bare.set(qeUISignal::startSequence.hash, node->getId());
    bare.attributes = nullptr;
    node->onLinkEvent(bare, node, node, 0);
    EXPECT_EQ(node->getCurrentSequence(), -1) << "no sequenceId attribute";
    EXPECT_EQ(node->findDatabase(), QE_OK);
}

TEST_F(UIXAnim, UnloadedDatabaseStopsItsRunningSequences)
{
    loadLayout();
    loadDatabase(kDatabase);
    QeUIXAnimNode* node = makeNode();
    sendStart(*node, 3);
    ASSERT_EQ(node->getCurrentSequence(), 2);
    ASSERT_EQ(system.removeXAnimDatabase(kAnimId), QE_OK);
    // A newer database of the same id is not the one the node was running.
    loadDatabase(R"(<xanim anim_id="7"><sequence id="3"><Wait time="9"/></sequence></xanim>)");
    frame(node, 1.0f / 60.0f);
    EXPECT_EQ(node->getCurrentSequence(), -1);
    EXPECT_EQ(node->getDatabase(), nullptr);
}

TEST_F(UIXAnim, ElementCommandsWithoutAPlayer)
{
    loadLayout();
    loadDatabase(kDatabase);
    for (uint32_t index : {2u, 3u}) { // no slot; a slot whose asset is missing
        QeUIElementBase* e = element(index);
        e->playAnimationRange(1.0f, 2.0f);
        e->playAnimation();
        EXPECT_EQ(e->getAnimationTime(), 0.0f) << index;
        EXPECT_EQ(e->getAnimationLength(), 0.0f) << index;
        EXPECT_TRUE(e->isAnimationFinished()) << index;
    }
    EXPECT_EQ(element(0)->getAnimationLength(), 4.0f);
    // PlayTo on an element without a player finishes at its first update.
    QeUIXAnimNode* node = makeNode(203);
    sendStart(*node, 2);
    frame(node, 1.0f / 60.0f);
    EXPECT_EQ(node->getCurrentCommand(), 1) << "PlayTo started";
    frame(node, 1.0f / 60.0f);
    EXPECT_EQ(node->getCurrentSequence(), -1) << "PlayTo finished at its first update";
}

TEST_F(UIXAnim, PlayingAtTheTargetStops)
{
    loadLayout();
    QeUIElementBase* e = element(0);
    e->setAnimationTime(1.0f);
    e->setAnimationTarget(1.0f);
    e->playAnimation();
    EXPECT_TRUE(e->isAnimationFinished());
}

TEST_F(UIXAnim, FreshPlayerSamplesOnceThenGoesIdle)
{
    loadLayout();
    const QeUIXAnimPlayer* player = element(0)->getAnimationSlot(0);
    EXPECT_EQ(player->direction, 0);
    EXPECT_EQ(player->time, 0.0f) << "bound at the start of the channels' range";
    EXPECT_EQ(player->target, 4.0f) << "target at its end";
    EXPECT_EQ(players().playingCount(), 3u) << "three bound slots";
    frame(nullptr, 1.0f / 60.0f);
    EXPECT_EQ(player->changed, 1) << "sampled although stopped";
    EXPECT_EQ(player->lastEvaluated, 0.0f);
    EXPECT_EQ(player->idle, 0);
    frame(nullptr, 1.0f / 60.0f);
    EXPECT_EQ(player->changed, 0);
    EXPECT_EQ(player->idle, 1);
    EXPECT_EQ(players().playingCount(), 0u);
    EXPECT_EQ(players().idleCount(), 3u);
    element(0)->playAnimation(); // target 4: back to the playing array
    EXPECT_EQ(players().playingCount(), 1u);
    EXPECT_EQ(players().idleCount(), 2u);
    EXPECT_EQ(player->idle, 0);
}

TEST_F(UIXAnim, RemovingTheFirstOfThreeLeavesTheLastThenTheSecond)
{
    QeUIXAnimPlayer a, b, c;
    for (QeUIXAnimPlayer* p : {&a, &b, &c}) {
        qeUIInitAnimationSlot(p, kMoveAsset);
        bool drives = false;
        ASSERT_EQ(players().bind(*p, pool, &drives), QE_OK);
        EXPECT_TRUE(drives);
    }
    ASSERT_EQ(players().playingCount(), 3u);
    players().release(a, pool);
    ASSERT_EQ(players().playingCount(), 2u);
    EXPECT_EQ(players().playingAt(0), &c);
    EXPECT_EQ(players().playingAt(1), &b);
    EXPECT_EQ(c.listIndex, 0);
    EXPECT_EQ(a.listIndex, -1);
    players().release(b, pool);
    players().release(c, pool);
}

TEST_F(UIXAnim, ReleasingAnIdlePlayerTakesItOffTheIdleArray)
{
    loadLayout();
    frame(nullptr, 1.0f / 60.0f);
    frame(nullptr, 1.0f / 60.0f);
    ASSERT_EQ(players().idleCount(), 3u);
    element(4)->playAnimation(); // one player back on the playing array, so both arrays are in use
    ASSERT_EQ(players().playingCount(), 1u);
    const QeUIXAnimPlayer* other = element(1)->getAnimationSlot(0);
    destroy(root);
    root = nullptr;
    EXPECT_EQ(players().idleCount(), 0u);
    EXPECT_EQ(players().playingCount(), 0u);
    (void)other;
    // A bound slot released from the idle array leaves the playing array's players where they are.
    loadLayout();
    frame(nullptr, 1.0f / 60.0f);
    frame(nullptr, 1.0f / 60.0f);
    element(4)->playAnimation();
    QeUIXAnimPlayer* idleOne = element(0)->getAnimationSlot(0);
    ASSERT_EQ(idleOne->idle, 1);
    players().release(*idleOne, pool);
    EXPECT_EQ(players().idleCount(), 1u);
    EXPECT_EQ(players().playingCount(), 1u);
    EXPECT_EQ(players().playingAt(0), element(4)->getAnimationSlot(0));
    for (uint32_t i = 0; i < players().idleCount(); ++i)
        EXPECT_EQ(players().idleAt(i)->listIndex, int32_t(i));
}

TEST_F(UIXAnim, TransformSlotsDriveTheElement)
{
    loadLayout();
    QeUIElementBase* e = element(0);
    EXPECT_NE(e->getFlags() & QeUIElementBase::animatedTransform, 0u);
    e->setAnimationTime(1.5f);
    e->playAnimation();
    frame(nullptr, 1.0f / 60.0f);
    QeMatrix4 animated;
    e->getAnimatedTransform(&animated);
    EXPECT_FLOAT_EQ(animated.row[3].x, 1.5f + 1.0f / 60.0f);
    QeMatrix4 parent;
    qeMatrixIdentity(&parent);
    parent.row[3] = QeVector4{10, 20, 0, 1};
    QeMatrix4 world = parent;
    EXPECT_TRUE(QeUIElementAnimation::update(*e, parent, &world, nullptr));
    EXPECT_FLOAT_EQ(world.row[3].x, 11.5f + 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(world.row[3].y, 20.0f);
    EXPECT_NE(e->getFlags() & QeUIElementBase::boundsDirty, 0u) << "bounds follow a playing animation";
}

// Through the element walk: the item of a moving element is drawn where its player puts it, and
// once the player has reached its end the element stays at the last sample.
TEST_F(UIXAnim, TheWalkDrawsAnAnimatedElementAtItsPlayersSample)
{
    loadLayout();
    QeUIElementBase* e = element(0);
    const QeUIBox square{{0, 0, 0, 1}, {1, 1, 0, 1}};
    ASSERT_EQ(e->addGeometry(system.getGeometryCache()->acquire(0x7001, kQeUIIdentity, square)), QE_OK);
    QeUIWalkContext walk;
    walk.plugin = system.getRenderPlugin();
    walk.overrides = system.getOverrides();
    walk.system = &system;
    auto drawnX = [&]() {
        walk.plugin->beginFrame();
        walk.globalAlpha = 1.0f;
        root->update(kQeUIIdentity, kQeUIIdentity, 0, 0, walk);
        for (uint32_t i = 0; i < walk.plugin->getItemCount(); ++i) {
            if (walk.plugin->getItem(i).element == e)
                return walk.plugin->getItem(i).world.row[3].x;
        }
        ADD_FAILURE() << "the moving element drew no item";
        return -1.0f;
    };
    EXPECT_EQ(drawnX(), 0.0f) << "a player that has not started leaves the layout's place";
    e->playAnimationRange(0.0f, 1.0f);
    e->playAnimation();
    float x = 0.0f;
    for (int f = 1; f <= 90; ++f) {
        frame(nullptr, 1.0f / 60.0f);
        x = drawnX();
        if (f == 30) {
            EXPECT_NEAR(x, 0.5f, 1e-5f);
        }
    }
    EXPECT_TRUE(e->isAnimationFinished());
    EXPECT_FLOAT_EQ(x, 1.0f) << "the last sample holds after the player stops";
}

TEST_F(UIXAnim, NamedChannelsWriteTheColourRecordOnly)
{
    loadLayout();
    QeUIElementBase* e = element(1);
    EXPECT_EQ(e->getFlags() & QeUIElementBase::animatedTransform, 0u);
    QeMatrix4 laidOut = e->getTransform();
    laidOut.row[3] = QeVector4{3, 4, 5, 1};
    e->setTransform(laidOut);
    e->setAnimationTime(0.5f);
    e->setAnimationTarget(1.0f);
    e->playAnimation();
    frame(nullptr, 1.0f / 60.0f);
    QeMatrix4 animated;
    e->getAnimatedTransform(&animated);
    EXPECT_EQ(memcmp(&animated, &laidOut, sizeof(animated)), 0) << "the transform is left alone";
    QeMatrix4 world = laidOut;
    ColourRecord record;
    EXPECT_FALSE(QeUIElementAnimation::update(*e, laidOut, &world, &record));
    EXPECT_EQ(memcmp(&world, &laidOut, sizeof(world)), 0);
    const float expectedColour[4] = {1.0f, 0.5f, 1.0f, 1.0f}; // (2, 0.5, 1, 3) clamped to at most 1
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(record.colour[i], expectedColour[i]) << i;
        EXPECT_EQ(record.modulate[i], 1.0f) << "the stray track is written nowhere";
        EXPECT_EQ(record.shift[i], 0.0f);
    }
    EXPECT_FLOAT_EQ(record.fill, 0.5f + 1.0f / 60.0f);
    const QeUIXAnimPlayer* player = e->getAnimationSlot(0);
    ASSERT_EQ(player->namedTrackCount, 3u);
    EXPECT_EQ(player->namedTracks[2].value[0], 9.0f) << "the stray track is still sampled";
    ColourRecord viaElement;
    EXPECT_TRUE(e->applyPropertyTracks(&viaElement));
    EXPECT_EQ(memcmp(&viaElement, &record, sizeof(record)), 0);
}

// The system binds a loaded layout's slots, advances its players in its update and takes them
// off its arrays when the layout is unloaded.
TEST_F(UIXAnim, LoadedLayoutsPlayThroughTheSystem)
{
    std::vector<uint8_t> bytes = compileUI(kLayout);
    QeUILayoutAsset asset;
    ASSERT_EQ(asset.bind(bytes.data(), uint32_t(bytes.size())), QE_OK);
    const QEerrno loaded = system.onLayoutAssetLoad(asset);
    for (int frames = 0; system.getPendingLayouts() != 0 && frames < 100; ++frames)
        system.update(1.0 / 60.0);
    ASSERT_TRUE(loaded == QE_OK || loaded == QE_EAGAIN);
    ASSERT_NE(asset.root, nullptr);
    EXPECT_EQ(players().playingCount() + players().idleCount(), 3u) << "three slots name existing assets";
    QeUIElementBase* moving = asset.root->getChild(0);
    moving->playAnimationRange(0.0f, 1.0f);
    moving->playAnimation();
    for (int i = 0; i < 30; ++i)
        system.update(1.0 / 60.0);
    EXPECT_NEAR(moving->getAnimationTime(), 0.5f, 1e-5f);
    EXPECT_NEAR(moving->getAnimationSlot(0)->translation.x, 0.5f, 1e-5f);
    EXPECT_EQ(system.unloadLayout(asset), QE_OK);
    system.beginRenderFrame(); // the unloaded tree goes
    EXPECT_EQ(players().playingCount() + players().idleCount(), 0u);
}

// A package's XAnim node names its database by "xAnimAsset", and a link's "startSequence" pin
// carries the sequence id to it.
TEST_F(UIXAnim, PackageNodesStartSequencesThroughLinks)
{
    loadDatabase(kDatabase);
    std::vector<uint8_t> bytes = compileUI(R"(<package name="xanim"><screens>
      <node type="UISC" name="screen">
        <event signal="go"><pin to_pin="startSequence" to_object="xa"><uint32 name="sequenceId" value="3"/></pin></event>
        <node type="UIXA" name="xa"><int32 name="xAnimAsset" value="7"/></node>
      </node></screens><stages/></package>)");
    QeUIPackageDocument reader(owner, *system.getControlFactories());
    ASSERT_EQ(reader.open(bytes.data(), uint32_t(bytes.size())), QE_OK);
    QeUINodeBase* screen = nullptr;
    ASSERT_EQ(reader.buildScreen(0, &screen), QE_OK);
    roots.push_back(screen);
    QeUIXAnimNode* node = static_cast<QeUIXAnimNode*>(screen->getChild(0));
    ASSERT_EQ(node->getTypeInfo(), &QeUIXAnimNode::typeInfo);
    EXPECT_EQ(node->getAnimId(), kAnimId);
    screen->emitSignal(qeUIHashName("go"));
    events().drain();
    EXPECT_EQ(node->getCurrentSequence(), 2);
    EXPECT_EQ(node->getCurrentCommand(), 0);
}

TEST_F(UIXAnim, InstanceConstantTypes)
{
    const float value[4] = {2.0f, 0.5f, 1.0f, 3.0f};
    struct Case {
        QeUIInstanceConstantType type;
        int32_t offset;
        float expect[4];
    };
    const Case cases[] = {
        {QeUIInstanceConstantType::clampedVector, 0, {1.0f, 0.5f, 1.0f, 1.0f}},
        {QeUIInstanceConstantType::vector, 0, {2.0f, 0.5f, 1.0f, 3.0f}},
        {QeUIInstanceConstantType::scalar, 4, {-1.0f, 2.0f, -1.0f, -1.0f}},
        {QeUIInstanceConstantType::clampedVector, -1, {-1.0f, -1.0f, -1.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        float block[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        qeUIWriteInstanceConstant(QeUIInstanceConstant{0, c.type, c.offset}, block, value);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(block[i], c.expect[i]) << int(c.type) << " offset " << c.offset << " lane " << i;
    }
    uint32_t packed = 0;
    const float half[4] = {1.0f, 0.0f, 0.5f, 1.0f};
    qeUIWriteInstanceConstant(QeUIInstanceConstant{0, QeUIInstanceConstantType::packedColour, 0}, &packed, half);
    EXPECT_EQ(packed, 0xFF7F00FFu) << "red in the lowest byte";
    EXPECT_NE(players().findInstanceConstant(qeUIHashName("g_loadFillControl")), nullptr);
    EXPECT_EQ(players().findInstanceConstant(qeUIHashName("noSuchConstant")), nullptr);
}

} // namespace uicore
