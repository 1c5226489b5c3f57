// The anim and multi-anim components on an object: playing, stopping, suspending and their key
// events as scripted frames, slot order and hand-over, initialise's refusals, and where a
// released multi-anim component goes.
#include "engine/systems/animation/components/QeAnimComponent.h"

#include "AnimObjectWorld.h"
#include "engine/systems/animation/components/QeMultiAnimComponent.h"
#include "engine/systems/animation/playback/QeAnimPlayerList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace qevo;
using namespace animtest;

namespace {

const uint64_t kClip = 100;
const uint64_t kShortClip = 200;
// NaN never compares equal, even to itself, so run() looks for it with isnan instead of comparing
// against this constant.
const float kSkip = NAN;

// What to do and then see: send an event (with a loop count), run a frame of dt (0: none), then
// the outputs that reached the graph ("" none), the players in the list, the playing clock's
// time and the current slot (NaN and -1 skip those checks).
struct Step {
    const char* send;
    double dt;
    const char* fired;
    uint32_t players;
    float time;
    // Anim scripts leave this at -1, which also keeps run() from casting their component to the
    // multi-anim type.
    int slot = -1;
    int loopCount = 1;
};

struct Attribute {
    const char* name;
    const QeValueType* (*type)();
    const char* text;
};

struct Script {
    const char* what;
    const char* componentType;
    std::vector<Attribute> attributes;
    std::vector<Step> steps;
};

// Runs one component through a scripted list of frames, with the graph's outputs and the active
// clock turned into values that a step can compare.
class AnimComponentTest : public AnimObjectWorld {
protected:
    void SetUp() override
    {
        AnimObjectWorld::SetUp();
        // A 10 s clip with keys "x" at 1 s and "y" at 3 s, and a 1 s clip with "x" at 0.5 s.
        Channel height{QE_KEYFRAME_LINEAR_SCALAR, {"height", 4, {0.0f, 10.0f}, {0.0f, 100.0f}}};
        loadClip(kClip, {height}, {{1.0f, "x"}, {3.0f, "y"}});
        Channel shortHeight{QE_KEYFRAME_LINEAR_SCALAR, {"height", 4, {0.0f, 1.0f}, {0.0f, 10.0f}}};
        loadClip(kShortClip, {shortHeight}, {{0.5f, "x"}});
        // Key outputs of a multi-anim component carry a slot prefix counted from one, so key x of
        // slot 0 is a1x and of slot 3 is a4x, while finishedAnim counts slots from zero. The
        // single anim component fires the bare key name.
        outputs = {"x", "y", "a1x", "a4x", "finishedAnim0", "finishedAnim3"};
    }

    // Joins the outputs in the order they fired, so two keys passed in one frame read as x,y.
    std::string firedText()
    {
        std::string text;
        for (const std::string& entry : graph->fired())
            text += (text.empty() ? "" : ",") + entry.substr(2); // drop the probe's "P:"
        return text;
    }
    // Tells the two component types apart by the identity of their type info, and takes whatever
    // is not an anim component to be a multi-anim one. Gives null when the current slot is empty,
    // which is why the playAnim2 step has kSkip as its time.
    const QeAnimClock* playingClock()
    {
        if (component->getTypeInfo() == &QeAnimComponent::typeInfo)
            return &static_cast<QeAnimComponent*>(component)->getPlayback().clock;
        QeMultiAnimComponent* multi = static_cast<QeMultiAnimComponent*>(component);
        QeMultiAnimSlot* slot = multi->slot(multi->currentSlot());
        return slot != nullptr ? &slot->clock : nullptr;
    }
    // Attributes go in before build(), since the component reads them as it initialises. The
    // ASSERT macros leave only this function, so the caller has to look for a fatal failure
    // itself.
    void run(const Script& script)
    {
        for (const Attribute& a : script.attributes)
            set(a.name, a.type(), a.text);
        ASSERT_EQ(build(script.componentType), QE_OK) << script.what;
        ASSERT_EQ(component->onActivate(), QE_OK) << script.what;
        for (size_t i = 0; i < script.steps.size(); ++i) {
            const Step& s = script.steps[i];
            const std::string where = std::string(script.what) + ", step " + std::to_string(i);
            // The event comes before the frame, so a step with play and 0.6 s ends with the clock
            // at 0.6, and one with suspend and 2.0 s does not move it.
            if (s.send != nullptr)
                graph->send(s.send, s.loopCount);
            // A dt of zero runs no frame, which lets a step look at the state right after
            // activation or an event.
            if (s.dt > 0.0)
                frame(s.dt);
            EXPECT_EQ(firedText(), s.fired) << where;
            EXPECT_EQ(module.getPlayerList()->size(), s.players) << where;
            if (!std::isnan(s.time)) {
                ASSERT_NE(playingClock(), nullptr) << where;
                EXPECT_NEAR(playingClock()->time, s.time, 1e-4f) << where;
            }
            if (s.slot >= 0) {
                EXPECT_EQ(int(static_cast<QeMultiAnimComponent*>(component)->currentSlot()), s.slot) << where;
            }
        }
        EXPECT_EQ(component->onDeactivate(), QE_OK);
        EXPECT_EQ(module.getPlayerList()->size(), 0u);
        EXPECT_EQ(module.tickerCount(), 0u);
    }
};

const char* const kClipText = "100";
const char* const kShortText = "200";

// Clock times run on across loops: the looping 10 s clip reads 12.0 after three 4 s frames, and
// the x it passed at 11 s comes with the next frame. A slot ends on the frame after the one that
// passes its loop count: with a 1 s clip and one loop, 0.6 and 1.2 still belong to slot 0, and the
// third frame fires finishedAnim0 and gives its 0.6 s to slot 3. That slot's key at 0.5 s then
// fires one frame later, at 1.2. Two loops end on the fifth frame.
const Script kScripts[] = {
    {"autoStart absent plays on activation", "Anim", {{"guid", qeValueTypeAssetGuid, kClipText}},
     {{nullptr, 0.0, "", 1, 0.0f}, {nullptr, 0.5, "", 1, 0.5f}}},
    {"autoStart false waits for play", "Anim",
     {{"guid", qeValueTypeAssetGuid, kClipText}, {"autoStart", qeValueTypeBool, "false"}},
     {{nullptr, 0.5, "", 0, 0.0f}, {"play", 0.0, "", 1, 0.0f}, {nullptr, 0.5, "", 1, 0.5f}}},
    {"play while playing rewinds without adding twice", "Anim", {{"guid", qeValueTypeAssetGuid, kClipText}},
     {{nullptr, 2.0, "x", 1, 2.0f}, {"play", 0.0, "", 1, 0.0f}, {nullptr, 0.5, "", 1, 0.5f},
      {nullptr, 0.6, "x", 1, 1.1f}}},
    {"suspend holds the time and the keys until resume", "Anim", {{"guid", qeValueTypeAssetGuid, kClipText}},
     {{nullptr, 0.5, "", 1, 0.5f}, {"suspend", 2.0, "", 1, 0.5f}, {nullptr, 2.0, "", 1, 0.5f},
      {"resume", 0.6, "x", 1, 1.1f}}},
    {"a looping clip fires each key once per loop", "Anim", {{"guid", qeValueTypeAssetGuid, kClipText}},
     {{nullptr, 4.0, "x,y", 1, 4.0f}, {nullptr, 4.0, "", 1, 8.0f}, {nullptr, 4.0, "", 1, 12.0f},
      {nullptr, 4.0, "x,y", 1, 16.0f}, {nullptr, 4.0, "", 1, 20.0f}}},
    {"stop takes the player out and play brings it back", "Anim", {{"guid", qeValueTypeAssetGuid, kClipText}},
     {{nullptr, 0.5, "", 1, 0.5f}, {"stop", 1.0, "", 0, 0.5f}, {"play", 0.6, "", 1, 0.6f}}},
    {"slots 0 and 3 play in order: 0, 3, 0", "MultiAnim",
     {{"guid0", qeValueTypeAssetGuid, kShortText}, {"loopCount0", qeValueTypeInt32, "1"},
      {"guid3", qeValueTypeAssetGuid, kShortText}, {"loopCount3", qeValueTypeInt32, "1"}},
     {{nullptr, 0.6, "a1x", 1, 0.6f, 0}, {nullptr, 0.6, "", 1, 1.2f, 0},
      {nullptr, 0.6, "finishedAnim0", 1, 0.6f, 3}, {nullptr, 0.6, "a4x", 1, 1.2f, 3},
      {nullptr, 0.6, "finishedAnim3", 1, 0.6f, 0}, {nullptr, 0.6, "a1x", 1, 1.2f, 0}}},
    {"without playInOrder a finished slot stays stopped", "MultiAnim",
     {{"guid0", qeValueTypeAssetGuid, kShortText}, {"loopCount0", qeValueTypeInt32, "1"},
      {"guid3", qeValueTypeAssetGuid, kShortText}, {"playInOrder", qeValueTypeBool, "false"}},
     {{nullptr, 0.6, "a1x", 1, 0.6f, 0}, {nullptr, 0.6, "", 1, 1.2f, 0}, {nullptr, 0.6, "finishedAnim0", 0, 1.2f, 0}}},
    {"playAnim on an empty slot stops and plays nothing", "MultiAnim",
     {{"guid0", qeValueTypeAssetGuid, kShortText}, {"guid3", qeValueTypeAssetGuid, kShortText}},
     {{nullptr, 0.3, "", 1, 0.3f, 0}, {"playAnim2", 0.6, "", 0, kSkip, 2}, {"playAnim3", 0.6, "a4x", 1, 0.6f, 3}}},
    {"playAnim takes its loop count; stop rewinds", "MultiAnim",
     {{"guid0", qeValueTypeAssetGuid, kShortText}, {"guid3", qeValueTypeAssetGuid, kShortText}},
     {{"playAnim3", 0.6, "a4x", 1, 0.6f, 3, 2}, {nullptr, 0.6, "", 1, 1.2f, 3}, {nullptr, 0.6, "", 1, 1.8f, 3},
      {nullptr, 0.6, "", 1, 2.4f, 3}, {nullptr, 0.6, "finishedAnim3", 1, 0.6f, 0},
      {"stop", 0.6, "", 0, 0.0f, 0}}},
};

} // namespace

TEST_F(AnimComponentTest, ScriptedFramesPlayStopAndFireKeys)
{
    for (const Script& script : kScripts) {
        SCOPED_TRACE(script.what);
        run(script);
        // Each script gets its own object, graph and attribute list, so that what one script set
        // does not reach the next.
        destroyObject();
        // The asset is reached through graph, so it has to be destroyed before graph is reset.
        graphs.destroy(graph->asset);
        graph.reset();
        scopes->destroy();
        scopes = QeValueList::create(eventPool);
        objectTemplate.defaults = scopes;
        // Checked after the clean-up, so a script that failed fatally has still been taken down.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(AnimComponentTest, ASlotPlaysItsDurationOrTheClipsLength)
{
    set("guid0", qeValueTypeAssetGuid(), kClipText);
    set("duration0", qeValueTypeFloat(), "0");
    set("guid1", qeValueTypeAssetGuid(), kClipText);
    set("duration1", qeValueTypeFloat(), "2.5");
    set("guid2", qeValueTypeAssetGuid(), kClipText);
    set("useExtents2", qeValueTypeBool(), "true");
    set("startExtent2", qeValueTypeFloat(), "2");
    set("endExtent2", qeValueTypeFloat(), "6");
    ASSERT_EQ(build("MultiAnim"), QE_OK);
    QeMultiAnimComponent& multi = *static_cast<QeMultiAnimComponent*>(component);
    struct Expect {
        uint32_t slot;
        float length, duration, start;
        uint32_t loops;
    };
    // A duration of 0 takes the clip's own 10 s. A duration of 2.5 shortens length only, and the
    // clock's duration stays at 10. Extents from 2 to 6 give 6 - 2 = 4 for both and move the start
    // to 2.
    const Expect expected[] = {{0, 10.0f, 10.0f, 0.0f, QeMultiAnimComponent::kDefaultLoopCount},
                               {1, 2.5f, 10.0f, 0.0f, QeMultiAnimComponent::kDefaultLoopCount},
                               {2, 4.0f, 4.0f, 2.0f, QeMultiAnimComponent::kDefaultLoopCount}};
    for (const Expect& e : expected) {
        ASSERT_NE(multi.slot(e.slot), nullptr) << e.slot;
        const QeAnimClock& clock = multi.slot(e.slot)->clock;
        EXPECT_FLOAT_EQ(clock.length, e.length) << e.slot;
        EXPECT_FLOAT_EQ(clock.duration, e.duration) << e.slot;
        EXPECT_FLOAT_EQ(clock.start, e.start) << e.slot;
        EXPECT_EQ(clock.loops, e.loops) << e.slot;
    }
    EXPECT_EQ(multi.slot(3), nullptr);
}

TEST_F(AnimComponentTest, OnlyTheFirstTenKeysOfASlotAreWatched)
{
    std::vector<std::pair<float, std::string>> keys;
    outputs.clear();
    // Twelve keys from 0.05 s to 0.6 s, each with its output present, so k10 and k11 would show up
    // if they were watched.
    for (int i = 0; i < 12; ++i) {
        keys.push_back({0.05f * float(i + 1), "k" + std::to_string(i)});
        outputs.push_back("a1k" + std::to_string(i));
    }
    Channel height{QE_KEYFRAME_LINEAR_SCALAR, {"height", 4, {0.0f, 1.0f}, {0.0f, 1.0f}}};
    loadClip(300, {height}, keys);
    set("guid0", qeValueTypeAssetGuid(), "300");
    ASSERT_EQ(build("MultiAnim"), QE_OK);
    ASSERT_EQ(component->onActivate(), QE_OK);
    // One frame to 0.9 s passes all twelve keys without reaching the end of the 1 s clip, so only
    // the limit can hold any back.
    frame(0.9);
    std::vector<std::string> fired = graph->fired();
    ASSERT_EQ(fired.size(), 10u);
    for (size_t i = 0; i < fired.size(); ++i)
        EXPECT_EQ(fired[i], "P:a1k" + std::to_string(i));
    EXPECT_EQ(component->onDeactivate(), QE_OK);
}

TEST_F(AnimComponentTest, InitialiseRefusesMissingOrUnknownClips)
{
    struct Case {
        const char* type;
        const char* attribute;
        const char* text; // null: not set
        QEerrno expect;
        const QeValueType* (*valueType)() = qeValueTypeAssetGuid;
    };
    // For the anim component an absent or wrongly typed guid gives QE_ENOATTR, and an id with no
    // clip behind it QE_ENOENT. The multi-anim component reports an unknown clip as QE_EDOOFUS,
    // and takes a guid of 0 or none at all as an empty slot.
    const Case cases[] = {
        {"Anim", "guid", nullptr, QE_ENOATTR},   {"Anim", "guid", "999", QE_ENOENT},
        {"Anim", "guid", "101", QE_ENOENT},      // a packet, not a clip
        {"Anim", "guid", "100", QE_ENOATTR, qeValueTypeFloat}, // not an asset id
        {"MultiAnim", "guid1", "999", QE_EDOOFUS}, {"MultiAnim", "guid1", "0", QE_OK},
        {"MultiAnim", "guid1", nullptr, QE_OK},
    };
    const uint32_t refs = assets.findAsset(kClip)->getRefCount();
    for (const Case& c : cases) {
        if (c.text != nullptr)
            set(c.attribute, c.valueType(), c.text);
        EXPECT_EQ(build(c.type), c.expect) << c.type << " " << (c.text != nullptr ? c.text : "none");
        destroyObject();
        scopes->destroy();
        scopes = QeValueList::create(eventPool);
        objectTemplate.defaults = scopes;
    }
    EXPECT_EQ(assets.findAsset(kClip)->getRefCount(), refs); // every build let go
}

TEST_F(AnimComponentTest, AMultiAnimComponentGoesBackToItsOwnFactory)
{
    EXPECT_STREQ(QeMultiAnimComponent::typeInfo.getShortName(), "MultiAnim");
    EXPECT_STREQ(QeAnimComponent::typeInfo.getShortName(), "Anim");
    // Separate pools show which factory freed the component: had it gone to the anim factory,
    // multiPool would still count one block.
    qetest::QeTestHeap animPool("anim"), multiPool("multi");
    QeComponentFactoryList own;
    own.add(qeAnimComponentFactory(), animPool);
    own.add(qeMultiAnimComponentFactory(), multiPool);
    QeGameComponent* multi = own.find("MultiAnim")->create();
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multiPool.liveCount(), 1u);
    EXPECT_EQ(multi->release(own), QE_OK);
    EXPECT_EQ(multiPool.liveCount(), 0u);
    EXPECT_EQ(animPool.liveCount(), 0u);
}

TEST_F(AnimComponentTest, TwoComponentsOfOneClipShareTheirMaps)
{
    set("guid", qeValueTypeAssetGuid(), kClipText);
    // The baseline is taken before either component holds the clip; each one that initialises adds
    // one reference.
    const uint32_t refs = assets.findAsset(kClip)->getRefCount();
    ASSERT_EQ(build("Anim", true), QE_OK);
    QeAnimComponent* first = static_cast<QeAnimComponent*>(component);
    QeAnimComponent* second = static_cast<QeAnimComponent*>(factories.find("Anim")->create());
    second->name.set("anim");
    second->parent = &object;
    ASSERT_EQ(second->initialise(instance, resolver), QE_OK);
    EXPECT_EQ(assets.findAsset(kClip)->getRefCount(), refs + 2);

    ASSERT_EQ(first->onActivate(), QE_OK);
    ASSERT_EQ(second->onActivate(), QE_OK);
    // Compared only once both are active: equal pointers, two references and one live map mean
    // that the second component joined the first one's map instead of making its own.
    const QeAnimMap* shared = first->getPlayback().skeleton.channelMap(0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(second->getPlayback().skeleton.channelMap(0), shared);
    EXPECT_EQ(shared->refs, 2u);
    EXPECT_EQ(qeAnimMapLiveCount(), 1u);
    EXPECT_EQ(module.getPlayerList()->size(), 2u);

    // Released while still active, a component first leaves the player list and its maps.
    EXPECT_EQ(second->release(factories), QE_OK);
    EXPECT_EQ(module.getPlayerList()->size(), 1u);
    // The first component still holds the map, so the pointer can be read here. After it
    // deactivates no map is left, and the test asks for the live count instead of going through
    // shared.
    EXPECT_EQ(shared->refs, 1u);
    EXPECT_EQ(assets.findAsset(kClip)->getRefCount(), refs + 1);
    EXPECT_EQ(first->onDeactivate(), QE_OK);
    EXPECT_EQ(qeAnimMapLiveCount(), 0u);
}
