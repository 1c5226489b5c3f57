// Kick-up on the project's "kart_vfx.KickUp" values: the records the system loads (the airborne
// record, duplicates dropped), the remap values, and a kart's rear wheels switching their effect
// with the surface, rain, cover, the test-mode override and the debug switch. Render commands are
// recorded.
#include "kart/module/KickUpSubSystem.h"

#include "KartEffectsTestSupport.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "kart/component/KartVfx.h"
#include "kart/component/ParticleEffectHolder.h"
#include "runtime/source/UpdateHeapContext.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "track_data/TrackSurfaceProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

using namespace game;
using kartfx::EffectRig;
using kartfx::RecordingAttachmentHelper;

namespace {

// One frame at 60 per second; the system and the kart's effects are both stepped by it.
constexpr float kDt = 1.0f / 60.0f;
// Render command numbers as the recording manager stores them. They are compared with the raw
// `command` of its records, so they have to match what the effects post.
constexpr uint32_t kShow = 5, kHide = 8, kSetup = 2, kParameter = 12;

// Builds the full path of one value of one record, for use as a key in loadRecords: field(1,
// "pfx_name") gives "kart_vfx.KickUp.Effects.KickUpFX_1.pfx_name". The number is the record's
// place in the file, which is why the Record enumerators can be passed as they are.
std::string field(int record, const char* name)
{
    return "kart_vfx.KickUp.Effects.KickUpFX_" + std::to_string(record) + "." + name;
}

// The project's records in file order.
enum Record { kDust, kGrass, kDirt, kRain, kRainHeavy };

// Raises a boolean trigger and leaves it raised; taking it down again is the system's work in its
// next update. A failed ASSERT here returns from this helper only, so the calling test carries on
// and fails at its later checks.
void pulse(const char* name)
{
    GameValue* value = getGameValue(name);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->getPayload(), nullptr) << name;
    // Checked ahead of the cast below, since static_cast would accept a payload of another type
    // without a word.
    ASSERT_EQ(value->getPayload()->getType(), GAME_VALUE_BOOL) << name;
    static_cast<GameValueBool*>(value->getPayload())->value = 1;
}

// The tests follow one order: loadRecords, startKart, standOn, then frame once per simulated
// frame. Tests that look only at the loaded records stop after the first step and have no race at
// all.
class KickUpTest : public karttest::KartTuningSet {
protected:
    // `replace` maps full value paths to new texts, so a test can alter single fields of the
    // project's records before the system reads them. The memory contexts are handed over before
    // initialise, and the call to onGameValuesChanged comes after both.
    void loadRecords(const std::map<std::string, std::string>& replace = {})
    {
        load({}, replace);
        system.setMemoryContexts(&heap.table);
        ASSERT_EQ(system.initialise(), qevo::QE_OK);
        system.onGameValuesChanged();
    }
    // Builds a race with one kart whose effects draw on the fixture's system, spawner and helper.
    // A test may call it more than once; make_unique builds the new race before the assignment
    // destroys the old one, so a test that wants no overlap resets `race` first.
    void startKart()
    {
        race = std::make_unique<karttest::KartRace>();
        race->services.kickUp = &system;
        race->services.effectSpawner = &rig.spawner;
        kart = race->join();
        kart->setPlayer(&player);
        ASSERT_EQ(kart->vfx.initialise(*kart, &rig.table, &helper), qevo::QE_OK);
        // Both surfaces go back to their initial state before being named, so a second start in
        // the same test carries nothing over.
        for (TrackSurfaceProperties* s : {&road, &grass})
            *s = TrackSurfaceProperties{};
        // A surface carries the numeric id of its four-letter name, and findRecord looks records
        // up by the same id. The project has a record for "GRAS" and none for "ROAD", so the tests
        // have one surface that kicks up and one that does not.
        road.name = int32_t(KickUpSubSystem::surfaceIdOf("ROAD"));
        grass.name = int32_t(KickUpSubSystem::surfaceIdOf("GRAS"));
    }
    // The race goes first, while the loaded values are still there and the spawner, helper and
    // system its kart points to are still alive. The base class then takes the tuning set down.
    void TearDown() override
    {
        race.reset();
        KartTuningSet::TearDown();
    }
    // Every wheel on `surface` (null: in the air).
    void standOn(const TrackSurfaceProperties* surface)
    {
        for (WheelContact& c : kart->physics.stableWheelContacts) {
            c.hasContact = surface != nullptr ? 1 : 0;
            c.surface = surface;
        }
    }
    // The recorder is emptied first, so count() and postedParameters() see the commands of this
    // frame alone. The system is updated before the kart: a trigger pulsed ahead of the call is
    // therefore already in force when the wheels choose their records, and the tests can expect
    // its effect after a single frame.
    void frame(int32_t volumeKind = 0)
    {
        rig.manager.records.clear();
        system.update(kDt);
        kart->vfx.update(kDt, volumeKind);
    }
    // Counts within the latest frame, because frame() empties the recorder before it steps
    // anything.
    uint32_t count(uint32_t command) const
    {
        const std::vector<uint32_t> c = rig.manager.commands();
        return uint32_t(std::count(c.begin(), c.end(), command));
    }
    // An empty string stands for a wheel without a record, which lets a table of cases hold "no
    // effect" beside real names.
    std::string effectOf(uint32_t wheel) const
    {
        const KickUpFX* record = kart->vfx.kickUpWheel(wheel).record;
        return record != nullptr ? record->getEffectName() : "";
    }

    // Declared ahead of the system that is given its table. Members are destroyed in reverse
    // order, so the heap outlives the system.
    qetest::UpdateHeapContext heap{"<HEAP name=\"KICKUP\" size=\"256K\"/>"};
    KickUpSubSystem system;
    EffectRig rig;
    // A name's place in this list is the point number that shows up in `calls`: "attach 0" is the
    // rear left wheel and "attach 1" the rear right.
    RecordingAttachmentHelper helper{{"rear_wheel_left", "rear_wheel_right", "front_wheel_left", "front_wheel_right"}};
    std::unique_ptr<karttest::KartRace> race;
    Player player{Player::eTypeProfile};
    // Not owned. It points into `race` and is stale as soon as the race is reset or the kart
    // leaves.
    Kart* kart = nullptr;
    TrackSurfaceProperties road{}, grass{};
};

} // namespace

TEST_F(KickUpTest, TheProjectsRecordsAreFoundByTheirSurfacesAndNamedForRain)
{
    loadRecords();
    // One for each enumerator of Record, so no project record is dropped as it stands.
    EXPECT_EQ(system.getRecordCount(), 5u);
    const KickUpFX* grass = system.findRecord(KickUpSubSystem::surfaceIdOf("GRAS"));
    ASSERT_NE(grass, nullptr);
    EXPECT_STREQ(grass->getEffectName(), "ku_grass");
    // An ASSERT, because the lines below index both remaps.
    ASSERT_EQ(grass->remapCount, 2u);
    EXPECT_EQ(grass->remaps[0].parameter, uint32_t(KickUpParamRemap::eSpawnRate));
    EXPECT_EQ(grass->remaps[0].input, uint32_t(KickUpParamRemap::eSpeed));
    EXPECT_EQ(grass->remaps[0].operation, uint32_t(KickUpParamRemap::eScale));
    EXPECT_EQ(grass->remaps[1].parameter, uint32_t(KickUpParamRemap::eParticleSize));
    // The light rain record can be reached in two ways, by its reserved id and by its own getter,
    // and both must give the same object.
    EXPECT_EQ(system.findRecord(KickUpFX::kRainId), system.getRainRecord());
    ASSERT_NE(system.getBigRainRecord(), nullptr);
    EXPECT_STREQ(system.getBigRainRecord()->getEffectName(), "ku_rain_spray_heavy");
    EXPECT_EQ(system.findRecord(0), nullptr) << "no airborne record in the project";
    EXPECT_EQ(KickUpSubSystem::surfaceIdOf("RAIN"), KickUpFX::kRainId);
}

TEST_F(KickUpTest, AShortMaterialNameServesAirborneWheelsAndADuplicateSurfaceIsDropped)
{
    // "--" is shorter than a four-letter surface name, and such a record is filed under id 0, the
    // one airborne wheels look up. Renaming the heavy rain record to "GRAS" makes it the second
    // record for grass, so five records become four.
    loadRecords({{field(kDirt, "ph_mat_name"), "--"}, {field(kRainHeavy, "ph_mat_name"), "GRAS"}});
    const KickUpFX* air = system.findRecord(0);
    ASSERT_NE(air, nullptr);
    EXPECT_STREQ(air->getName(), "dirt");
    EXPECT_EQ(air->remapCount, 0u);
    EXPECT_EQ(system.getRecordCount(), 4u) << "the second GRAS record is dropped";
    EXPECT_STREQ(system.findRecord(KickUpSubSystem::surfaceIdOf("GRAS"))->getName(), "grass") << "the first stays";
    // The dropped duplicate was the heavy rain record, so its getter has nothing left to return.
    EXPECT_EQ(system.getBigRainRecord(), nullptr);
}

// The grass record's spawn-rate drive: x = 0.05 speed, through the curve 0 -> 0, 0.5 -> 0.8, 1 -> 1.
TEST_F(KickUpTest, ARemapScalesItsParameterByTheCurveOfTheClampedInput)
{
    loadRecords();
    const KickUpParamRemap& rate = system.findRecord(KickUpSubSystem::surfaceIdOf("GRAS"))->remaps[0];
    struct Case {
        const char* what;
        float speed, skid;
        bool recordDisabled;
        float value;
        uint32_t operation;
    };
    // The input is speed times 0.05, clamped to 0..1. Speed 10 gives 0.5 and the curve 0.8; speed
    // 100 gives 5, clamped to 1; speed -10 gives -0.5, clamped to 0. The last row repeats speed 10
    // with the record disabled and must give 1 instead of 0.8.
    const Case cases[] = {
        {"standing", 0.0f, 0.0f, false, 0.0f, KickUpParamRemap::eScale},
        {"half way", 10.0f, 0.0f, false, 0.8f, KickUpParamRemap::eScale},
        {"skid is not its input", 10.0f, 30.0f, false, 0.8f, KickUpParamRemap::eScale},
        {"past the end: clamped", 100.0f, 0.0f, false, 1.0f, KickUpParamRemap::eScale},
        {"backwards speed clamps to 0", -10.0f, 0.0f, false, 0.0f, KickUpParamRemap::eScale},
        {"the record disabled: scale by 1", 10.0f, 0.0f, true, 1.0f, KickUpParamRemap::eScale},
    };
    for (const Case& c : cases) {
        // No row expects -1, so an evaluate that left the value unwritten would fail them all.
        float value = -1.0f;
        uint32_t operation = 99;
        rate.evaluate(c.speed, c.skid, c.recordDisabled, &value, &operation);
        EXPECT_NEAR(value, c.value, 0.02f) << c.what;
        EXPECT_EQ(operation, c.operation) << c.what;
    }
}

// Follows the rear wheels from road to grass, along the grass, back to road and onto grass again.
// Objects are spawned on the first record only; later changes of surface show up as hide, setup
// and show commands on the same two objects, and frames without a change post parameters and
// nothing else.
TEST_F(KickUpTest, DrivingOntoGrassSwitchesTheRearWheelsOnceAndThenOnlyFeedsTheirParameters)
{
    loadRecords();
    startKart();
    standOn(&road);
    frame();
    EXPECT_EQ(rig.spawner.spawned, 0u) << "asphalt has no record";
    standOn(&grass);
    frame();
    EXPECT_EQ(rig.spawner.spawned, 2u) << "one object per rear wheel";
    EXPECT_EQ(effectOf(2), "ku_grass");
    EXPECT_EQ(effectOf(3), "ku_grass");
    EXPECT_EQ(effectOf(0), "") << "front wheels never kick up";
    EXPECT_EQ(effectOf(1), "");
    EXPECT_EQ(count(kShow), 2u);
    EXPECT_EQ(count(kParameter), 4u) << "two remaps on each rear wheel";
    // One attach call for each rear wheel; nothing has been detached yet.
    ASSERT_EQ(helper.calls.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_STREQ(rig.spawner.descs[i].effectName, "ku_grass");
    for (const auto& r : rig.manager.records)
        if (r.command == kParameter) {
            // The payload is raw bytes, so it is copied into words. Word 0 is the parameter's
            // value, a float, and is not looked at here. The loop stops after the first parameter
            // command, as only the layout is being checked.
            uint32_t words[4];
            std::memcpy(words, r.payload.data(), sizeof(words));
            EXPECT_EQ(words[1], 0u) << "emitter";
            EXPECT_TRUE(words[2] == KickUpParamRemap::eSpawnRate || words[2] == KickUpParamRemap::eParticleSize);
            EXPECT_EQ(words[3], uint32_t(KickUpParamRemap::eScale));
            break;
        }
    // The first grass frame did the switching. In the frames after it the surface is unchanged, so
    // the four parameter commands are all that may be posted.
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_EQ(count(kShow) + count(kHide) + count(kSetup), 0u) << "staying on grass switches nothing";
        EXPECT_EQ(count(kParameter), 4u);
    }
    standOn(&road);
    frame();
    EXPECT_EQ(count(kHide), 2u) << "asphalt stops both";
    EXPECT_EQ(count(kParameter), 0u);
    standOn(&grass);
    frame();
    // The count is still that of the first visit to grass: coming back sets up and shows the
    // objects that the road had hidden.
    EXPECT_EQ(rig.spawner.spawned, 2u) << "the wheels keep their objects";
    EXPECT_EQ(count(kSetup), 2u);
    EXPECT_EQ(count(kShow), 2u);
    // The race's only kart, the same one `kart` points to. Releasing hands both objects back to
    // the spawner.
    race->karts.front()->vfx.releaseKickUp();
    EXPECT_EQ(rig.spawner.despawned, 2u);
}

// The rear wheels' objects are the kart's effect holder's: hung at the wheels' points on the first
// record, kept across surfaces, and detached and despawned, with the holder's memory, at the
// race's end and when the kart leaves.
TEST_F(KickUpTest, TheWheelsEffectsAreTheKartsHoldersAndGoWithTheKart)
{
    loadRecords();
    startKart();
    // Taken with the kart ready but before its first record, so the later comparisons measure just
    // what the effect holder adds to the pool and gives back.
    const int before = race->pool.getLiveCount();
    standOn(&grass);
    frame();
    ParticleEffectHolder* holder = kart->vfx.getEffectHolder();
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->getCount(), 2u);
    for (uint32_t i = 0; i < holder->getCount(); ++i) {
        EXPECT_TRUE(holder->getEffect(i)->attached) << i;
        // The holder lists the effects in the order the wheels asked for them: entry 0 belongs to
        // wheel 2 and entry 1 to wheel 3.
        EXPECT_EQ(holder->getEffect(i), kart->vfx.kickUpWheel(2 + i).effect) << i;
    }
    // Wheel 2 is the rear right (point 1), wheel 3 the rear left (point 0).
    EXPECT_EQ(helper.calls, (std::vector<std::string>{"attach 1", "attach 0"}));
    EXPECT_GT(race->pool.getLiveCount(), before) << "the holder and its records";
    struct Step {
        const TrackSurfaceProperties* surface;
        const char* effect;
    };
    // Neither the road nor the air has a record here, so both leave the wheel without an effect,
    // yet the holder must keep its two objects through both. The last step returns to grass, which
    // the frame after the release below depends on.
    const Step steps[] = {{&road, ""}, {nullptr, ""}, {&grass, "ku_grass"}};
    for (const Step& step : steps) {
        standOn(step.surface);
        frame();
        EXPECT_EQ(holder->getCount(), 2u) << "the objects stay for the next record";
        EXPECT_EQ(effectOf(2), step.effect);
    }
    EXPECT_EQ(rig.spawner.spawned, 2u);
    // The race's end: the holder goes with all it kept; the next record makes a new one.
    kart->vfx.releaseKickUp();
    EXPECT_EQ(kart->vfx.getEffectHolder(), nullptr);
    EXPECT_EQ(rig.spawner.despawned, 2u);
    EXPECT_EQ(race->pool.getLiveCount(), before) << "nothing of the holder is left";
    // The wheels still stand on grass, so this one frame builds a new holder and spawns two more
    // objects, four in all.
    frame();
    ASSERT_NE(kart->vfx.getEffectHolder(), nullptr);
    EXPECT_EQ(kart->vfx.getEffectHolder()->getCount(), 2u);
    // The kart's end: its effects go with it.
    race->leave(kart);
    // The kart was destroyed when it left, so the pointer is cleared rather than left dangling.
    kart = nullptr;
    EXPECT_EQ(rig.spawner.spawned, 4u);
    EXPECT_EQ(rig.spawner.despawned, 4u);
    EXPECT_EQ(helper.calls, (std::vector<std::string>{"attach 1", "attach 0", "detach", "detach", "attach 1",
                                                      "attach 0", "detach", "detach"}));
}

namespace {

// field() supplies the path up to the remap's number, and the number and the value's name are
// added here: remapField(1, 0, "input_type") ends in "KickUpFX_1.KickUpParamRemap_0.input_type".
std::string remapField(int record, int remap, const char* name)
{
    return field(record, "KickUpParamRemap_") + std::to_string(remap) + "." + name;
}

// The parameter commands of the last frame: {value, emitter, parameter, operation}.
struct PostedParameter {
    // Order and sizes have to follow the command's payload, since the struct is filled by a plain
    // byte copy: a float, then three 32-bit words.
    float value;
    uint32_t emitter, parameter, operation;
};
// Payloads too short for the struct are passed over, so the copy cannot read beyond their end. One
// passed over in that way still shows, because the caller finds fewer commands than it expects.
std::vector<PostedParameter> postedParameters(const EffectRig& rig)
{
    std::vector<PostedParameter> out;
    for (const auto& r : rig.manager.records)
        if (r.command == kParameter && r.payload.size() >= sizeof(PostedParameter)) {
            PostedParameter p;
            std::memcpy(&p, r.payload.data(), sizeof(p));
            out.push_back(p);
        }
    return out;
}

} // namespace

// With the record's "disable_all" every parameter of both wheels is scaled by 1.0 each frame,
// whatever the speed, leaving the particles as authored.
TEST_F(KickUpTest, DisableAllScalesEveryParameterByOneEachFrame)
{
    loadRecords({{field(kGrass, "disable_all"), "true"}});
    startKart();
    standOn(&grass);
    for (int f = 0; f < 3; ++f) {
        frame();
        const std::vector<PostedParameter> posted = postedParameters(rig);
        // Two rear wheels with two remaps each. The test gives the kart no speed, and a standing
        // kart's spawn rate would come out as 0 through the curve, so the 1 below has to come from
        // the switch.
        ASSERT_EQ(posted.size(), 4u) << "frame " << f;
        for (const PostedParameter& p : posted) {
            EXPECT_EQ(p.value, 1.0f) << "frame " << f;
            EXPECT_EQ(p.operation, uint32_t(KickUpParamRemap::eScale)) << "frame " << f;
        }
    }
}

// A remap on the skid measure reads only its bias while the kart is not braking, however its
// speed changes: x = the bias, the value its curve there.
TEST_F(KickUpTest, ASkidRemapReadsItsBiasWhileTheKartIsNotBraking)
{
    // With a scale of 1 and a bias of 0.5, a skid of 0 gives x = 0 * 1 + 0.5 = 0.5, where the
    // curve is 0.8.
    loadRecords({{remapField(kGrass, 0, "input_type"), "Skid"},
                 {remapField(kGrass, 0, "input_scale"), "1.0"},
                 {remapField(kGrass, 0, "input_bias"), "0.5"}});
    const KickUpParamRemap& rate = system.findRecord(KickUpSubSystem::surfaceIdOf("GRAS"))->remaps[0];
    float atBias = -1.0f;
    uint32_t operation = 0;
    // Evaluated directly with no speed and no skid, as the reference for the values the kart posts
    // below.
    rate.evaluate(0.0f, 0.0f, false, &atBias, &operation);
    EXPECT_NEAR(atBias, 0.8f, 1e-4f) << "the curve's key at 0.5";
    startKart();
    standOn(&grass);
    kart->locomotion.braking = 0;
    for (float speed : {0.0f, 5.0f, 12.0f}) {
        kart->vfx.speed = speed; // a change of speed between frames is no skid while not braking
        frame();
        // Without this flag the test would also pass if no spawn-rate command were posted.
        bool found = false;
        for (const PostedParameter& p : postedParameters(rig))
            if (p.parameter == KickUpParamRemap::eSpawnRate) {
                EXPECT_FLOAT_EQ(p.value, atBias) << speed;
                found = true;
            }
        EXPECT_TRUE(found) << speed;
    }
}

// The first spawn names the effect with up to 31 characters, as every later switch does.
TEST_F(KickUpTest, ALongEffectNameIsKeptWholeAtTheFirstSpawn)
{
    // 26 characters, within the limit of 31. The check reads the spawn description itself, not the
    // record, so a name cut short on the way there would be seen.
    const std::string name = "ku_grass_long_name_of_26_c";
    loadRecords({{field(kGrass, "pfx_name"), name}});
    startKart();
    standOn(&grass);
    frame();
    ASSERT_EQ(rig.spawner.spawned, 2u);
    EXPECT_EQ(std::string(rig.spawner.descs[0].effectName), name);
}

TEST_F(KickUpTest, RainSprayNeedsTheWetFlagAndNoCover)
{
    struct Case {
        const char* what;
        bool wetWeather, rainCloud, covered;
        const char* effect;
    };
    // The covered row sets both kinds of rain, so cover alone can be what brings the surface's own
    // effect back. The first two rows set one flag each, to tell the light spray from the heavy
    // one.
    const Case cases[] = {
        {"a rain cloud: the light spray", false, true, false, "ku_rain_spray"},
        {"the track's wet weather: the heavy spray", true, false, false, "ku_rain_spray_heavy"},
        {"under cover: the surface's own", true, true, true, "ku_grass"},
        {"dry: the surface's own", false, false, false, "ku_grass"},
    };
    loadRecords();
    for (const Case& c : cases) {
        startKart();
        race->services.wetWeather = c.wetWeather;
        race->services.rainCloud = c.rainCloud;
        if (c.covered)
            race->services.coveredKarts.push_back(kart);
        // Called after the weather and cover are set, and in the dry row as well, where the call
        // alone must not bring up a spray.
        kart->vfx.onWetWeatherStart();
        standOn(&grass);
        frame();
        EXPECT_EQ(effectOf(2), c.effect) << c.what;
        EXPECT_EQ(effectOf(3), c.effect) << c.what;
        // Destroys the kart together with the services that list it as covered, so the next case
        // starts with neither.
        race.reset();
    }
}

TEST_F(KickUpTest, TheTestModeOverridesEveryWheelUntilItEnds)
{
    // The override names a record ("dust"), while the wheels are checked for that record's effect
    // ("ku_dust").
    loadRecords({{"kart_vfx.KickUp.ku_override", "dust"}});
    startKart();
    standOn(&grass);
    frame();
    ASSERT_EQ(effectOf(2), "ku_grass");
    // One frame is enough: the system takes the trigger in its update, and the wheels, updated
    // after it, drop grass for the override in the same frame.
    pulse("kart_vfx.KickUp.test_mode_start");
    frame();
    EXPECT_TRUE(system.isOverrideActive());
    EXPECT_EQ(effectOf(2), "ku_dust");
    EXPECT_EQ(effectOf(3), "ku_dust");
    EXPECT_EQ(count(kHide), 2u);
    frame();
    EXPECT_EQ(count(kSetup), 0u) << "the trigger was consumed";
    pulse("kart_vfx.KickUp.test_mode_end");
    frame();
    EXPECT_FALSE(system.isOverrideActive());
    EXPECT_EQ(effectOf(2), "ku_grass") << "every wheel chooses again at once";
}

// A reload re-reads the records in place; the wheels choose again rather than keep a record
// read before it.
TEST_F(KickUpTest, AReloadMakesEveryWheelChooseAgain)
{
    loadRecords();
    startKart();
    standOn(&grass);
    frame();
    pulse("kart_vfx.KickUp.reload");
    frame();
    // The record chosen afterwards is grass again, so the name alone would not show that anything
    // happened. The hide and setup on each rear wheel do, and the next frame proves that they come
    // only once.
    EXPECT_EQ(count(kHide), 2u);
    EXPECT_EQ(count(kSetup), 2u);
    EXPECT_EQ(effectOf(2), "ku_grass");
    frame();
    EXPECT_EQ(count(kSetup), 0u);
}

TEST_F(KickUpTest, AnOverrideNamingNoRecordIsOffAndEveryWheelChoosesAgain)
{
    loadRecords({{"kart_vfx.KickUp.ku_override", "no_such_record"}});
    startKart();
    standOn(&grass);
    frame();
    rig.manager.records.clear();
    // The name matches no record, so the override stays off, but the trigger still sends the
    // wheels to choose again. That is why a hide and a setup are expected although the effect is
    // the same before and after.
    pulse("kart_vfx.KickUp.test_mode_start");
    frame();
    EXPECT_FALSE(system.isOverrideActive());
    EXPECT_EQ(count(kHide), 2u) << "both rear wheels stop";
    EXPECT_EQ(count(kSetup), 2u) << "and take their surface's effect again";
    EXPECT_EQ(effectOf(2), "ku_grass");
}

TEST_F(KickUpTest, AirborneWheelsAndTheDebugSwitch)
{
    // "air" has three letters, so the dirt record becomes the airborne one. Its effect is
    // "ku_dust", which is why that name is expected below.
    loadRecords({{field(kDirt, "ph_mat_name"), "air"}});
    startKart();
    standOn(nullptr);
    frame();
    EXPECT_EQ(effectOf(2), "ku_dust") << "the airborne record";
    // The wheels move onto grass, which does have a record, so an empty effect can only come from
    // the switch.
    system.setDebugDisabled(true);
    standOn(&grass);
    frame();
    EXPECT_EQ(effectOf(2), "");
    EXPECT_EQ(effectOf(3), "");
}
