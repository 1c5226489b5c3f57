// Kart and driver spawning against a recording world: instance names per slot, driver choice,
// templates, mirrored models, the ghost, and that despawnAll leaves nothing behind.
#include "gameplay/spawning/KartSpawnSystem.h"

#include "base/core/hashing/QeMd5.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueTree.h"
#include "databases/DatabaseStore.h"
#include "gameplay/players/PlayerSystems.h"
#include "runtime/source/databases/DatabaseTestValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace game;
using qevo::QE_OK;
using qevo::qeMd5Hash64;

namespace {

// Twenty drivers (odd ones female), each driving "kart_k", and the shared driver assets.
std::string spawnValues()
{
    // Record names and field names must match what the spawner looks up. The kart's plain and
    // mirrored models have different names, so a check on the hash tells which of the two was
    // chosen.
    std::string text = "collection kart_info KartInfo\n  record kart_k\n    Name string k\n"
                       "    AssetURI string kart.model\n    MirroredAssetURI string kart_m.model\n"
                       "    TextureURI string kart.texture\n    WheelMaterialURI string wheel.material\n  end\nend\n"
                       "collection driver_info DriverInfo\n";
    // The index is part of each value, so an expected hash such as that of body_2 points to one
    // driver and one field. Parity sets IsFemale: 3 % 2 is 1, so driver 3 is female, and driver 2
    // is not.
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        // A driver leads to its kart through the nested KartReference record. No test here gives a
        // player a kart, so an expected kart.model has to be reached by way of the driver.
        text += "  record driver_" + n + "\n    Name string driver_" + n + "\n    HeadAssetURI string head_" + n +
                "\n    MirroredHeadAssetURI string mhead_" + n + "\n    BodyMaterialURI string body_" + n +
                "\n    FemaleBodyMaterialURI string fbody_" + n + "\n    HelmetMaterialURI string helmet_" + n +
                "\n    NeckMaterialURI string neck_" + n + "\n    IsFemale bool " + (i % 2 == 1 ? "true" : "false") +
                "\n    teamHasFemaleAsset bool true\n    collection KartReference\n      record kart0\n"
                "        KartReference string kart_k\n      end\n    end\n  end\n";
    }
    // Closes driver_info before the shared assets are written, since those are given as full
    // dotted paths and not as records of the collection.
    text += "end\n";
    const char* const common[] = {"MaleDriverAssetURI body_male",     "FemaleDriverAssetURI body_female",
                                  "MaleMirroredDriverAssetURI body_male_m", "FemaleMirroredDriverAssetURI body_female_m",
                                  "HelmetAssetURI helmet",             "MirroredHelmetAssetURI helmet_m"};
    // Each entry is split at its first space into a property and its value: "HelmetAssetURI
    // helmet" becomes "driver_info.common_assets.HelmetAssetURI string helmet".
    for (const char* line : common) {
        std::string l = line;
        text += "driver_info.common_assets." + l.substr(0, l.find(' ')) + " string " + l.substr(l.find(' ') + 1) + "\n";
    }
    return text;
}

// One recorded spawn call. The two names are copied, but the override tree is kept as a bare
// pointer and read after the call has returned, so the checks need the spawner to keep its trees
// alive until then.
struct Spawn {
    std::string templateName, name;
    qevo::QeIValueTree* overrides;
    SpawnedObject object;
};

// Stands in for the world and keeps two views of it: spawns is the history of calls and never
// shrinks, while live holds the objects not yet despawned. Checks on what was asked for read the
// first, checks on clean-up the second.
struct RecordingWorld final : KartSpawnWorld {
    // Handles count up from 1, which leaves 0 free to mean "no object" in a SpawnedSet. A null
    // name is recorded as empty text, because a std::string can't be built from null.
    qevo::QEerrno spawn(const char* templateName, qevo::QeIValueTree* overrides, const char* name,
                        SpawnedObject* out) override
    {
        *out = ++last;
        spawns.push_back(Spawn{templateName, name != nullptr ? name : "", overrides, *out});
        live.insert(*out);
        return QE_OK;
    }
    // The erase succeeds once per handle, so despawning an object a second time, or one that was
    // never spawned, gives QE_ENOENT.
    qevo::QEerrno despawn(SpawnedObject object) override { return live.erase(object) == 1 ? QE_OK : qevo::QE_ENOENT; }
    bool objectId(SpawnedObject object, uint8_t id[16]) override
    {
        // The whole id is cleared first, so the bytes after the handle are zero and not leftovers.
        // With the handle at the front, assetOf can read it back from a reference and compare it
        // with Spawn::object.
        memset(id, 0, 16);
        memcpy(id, &object, sizeof(object));
        return live.count(object) == 1;
    }
    void setFirstControlParameter(SpawnedObject object, float value) override { controls[object] = value; }

    // Gives the first spawn with this name, so a later one that reuses the name is not seen. The
    // pointer leads into the vector and is good until the next spawn is recorded, which is why the
    // tests look names up after spawning.
    const Spawn* find(const std::string& name) const
    {
        for (const Spawn& s : spawns)
            if (s.name == name)
                return &s;
        return nullptr;
    }
    std::vector<Spawn> spawns;
    std::set<SpawnedObject> live;
    std::map<SpawnedObject, float> controls;
    SpawnedObject last = 0;
};

// A missing spawn, tree or component gives null, so assetOf and intOf can report a failed
// comparison where a direct read would crash. Callers that go straight on to data() depend on the
// override being there.
const qevo::QeTypedValue* overrideOf(const Spawn* spawn, const char* component, const char* property)
{
    if (spawn == nullptr || spawn->overrides == nullptr)
        return nullptr;
    qevo::QeIValueTree* child = spawn->overrides->getChild(component);
    return child != nullptr ? child->getValue(property) : nullptr;
}

uint64_t assetOf(const Spawn* spawn, const char* component, const char* property)
{
    const qevo::QeTypedValue* value = overrideOf(spawn, component, property);
    uint64_t id = 0;
    // The bytes are copied out, so they need no particular alignment. This serves both asset
    // hashes and object references, and a missing override leaves 0, which then fails the
    // comparison with the expected hash or handle.
    if (value != nullptr)
        memcpy(&id, value->data(), 8);
    return id;
}

// A missing override reads as -1, which no test expects as a driver index.
int32_t intOf(const Spawn* spawn, const char* component, const char* property)
{
    const qevo::QeTypedValue* value = overrideOf(spawn, component, property);
    return value != nullptr ? *static_cast<const int32_t*>(value->data()) : -1;
}

// Joins a real spawner, player system and database store to the recording world. A test adds spawn
// points, sets up racers, calls spawn() and then reads what the world recorded.
class KartSpawnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        values.load({spawnValues()});
        store.reset(new DatabaseStore(storePool, LocalisedTextLookup{nullptr, nullptr}));
        // A fatal failure here keeps the test body from running on a spawner without its pools.
        ASSERT_EQ(spawner.initialiseWith(objectPool, systemPool), QE_OK);
        spawner.attach(&world, store.get(), &players);
        // Comes last, so the spawner hears of the game values once they are loaded and the store,
        // world and players are attached.
        spawner.onGameValuesChanged();
        // The x of each transform equals its grid index, so a kart's transform override shows
        // which point it was put on: x 11.0 means point 11.
        for (uint32_t i = 0; i < 12; ++i) {
            points[i].gridIndex = i;
            qevo::qeMatrixIdentity(&points[i].transform);
            points[i].transform.row[3].x = float(i); // each point its own place
        }
    }
    void addPoints(uint32_t n)
    {
        // An ASSERT in a helper returns from the helper alone; the test that called it goes on.
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(spawner.addSpawnPoint(&points[i]), QE_OK);
    }
    // Puts the player of a slot into the game at a grid position. Calling it again for the same
    // slot overwrites the earlier values. The reference is to the player system's own player, so a
    // test can see what spawnGrid writes back to it.
    Player& racer(uint32_t slot, uint32_t position, uint32_t driver = Player::kNoDriver)
    {
        Player& p = *players.getPlayer(slot);
        p.inGame = true;
        p.gridPosition = position;
        p.driverChoice = int32_t(driver);
        return p;
    }
    void spawn(bool mirrored = false, uint32_t raceMode = 0, const char* select = nullptr)
    {
        // A null select also turns the driver-select option off, so the players' own choices
        // count.
        spawner.spawnGrid(KartSpawnSystem::GridOptions{mirrored, raceMode, select != nullptr, select});
    }

    // Members are destroyed in reverse order, so the spawner goes first, while the points, world,
    // players, store and pools it was given are still there. Keep it below them.
    dbtest::ContentValues values;
    qetest::QeTestPool storePool, objectPool, systemPool;
    std::unique_ptr<DatabaseStore> store;
    PlayerSystem players;
    RecordingWorld world;
    KartSpawnComponent points[12];
    KartSpawnSystem spawner;
};

} // namespace

TEST(KartSpawnNames, EachSlotHasItsFourNames)
{
    struct Case {
        uint32_t slot, kind;
        const char* name;
    };
    // Slot 0 has the bare name and the others add "_" and the slot number, so kind 2 of slot 11 is
    // "driverhead_11".
    const Case cases[] = {{0, 0, "triggerkart"},     {0, 1, "driver"},     {0, 2, "driverhead"},
                          {0, 3, "driverhelmet"},    {1, 0, "triggerkart_1"}, {11, 0, "triggerkart_11"},
                          {11, 1, "driver_11"},      {11, 2, "driverhead_11"}, {11, 3, "driverhelmet_11"}};
    for (const Case& c : cases)
        EXPECT_STREQ(KartSpawnSystem::instanceName(c.slot, c.kind), c.name) << c.slot << "," << c.kind;
    // Slots run from 0 to 11, so 12 is the first without a name and gives null.
    EXPECT_EQ(KartSpawnSystem::instanceName(12, 0), nullptr);
}

TEST_F(KartSpawnTest, ARacerIsFourLinkedPiecesNamedBySlot)
{
    // The grid is full: twelve points for twelve racers, with slot 0 using driver 2 and slots 1 to
    // 11 the driver of their own number, before two of them trade places.
    addPoints(12);
    racer(0, 0, 2);
    for (uint32_t i = 1; i < 12; ++i)
        racer(i, i, i);
    racer(5, 6, 5); // slot 5 and slot 6 trade places: the grid follows the position
    racer(6, 5, 6);
    spawn();
    // Counts sets and not objects: twelve racers of four pieces each still give 12.
    ASSERT_EQ(spawner.getSpawnedCount(), 12u);
    // The number in the name is the grid position. Slot 6, with driver 6, now stands at position
    // 5, so triggerkart_5 carries driver 6.
    EXPECT_EQ(intOf(world.find("triggerkart_5"), "Kart", "driverIndex"), 6);
    const Spawn* kart = world.find("triggerkart");
    const Spawn* body = world.find("driver");
    const Spawn* head = world.find("driverhead");
    const Spawn* helmet = world.find("driverhelmet");
    // Fatal, because the checks below dereference these pointers.
    ASSERT_TRUE(kart && body && head && helmet);
    EXPECT_EQ(kart->templateName, "SpawnableKart");
    EXPECT_EQ(body->templateName, "DriverBody");
    EXPECT_EQ(head->templateName, "GenericMorpheme");
    EXPECT_EQ(helmet->templateName, "DriverHead");
    EXPECT_NE(world.find("triggerkart_11"), nullptr);
    EXPECT_NE(world.find("driverhelmet_11"), nullptr);
    EXPECT_EQ(intOf(kart, "Kart", "driverIndex"), 2);
    EXPECT_EQ(assetOf(kart, "Model", "uri"), qeMd5Hash64("kart.model"));
    EXPECT_EQ(assetOf(kart, "Kart", "materialUri"), qeMd5Hash64("kart.texture"));
    // Driver 2 is male, so the material comes from BodyMaterialURI; for a female driver it would
    // be the fbody_ value.
    EXPECT_EQ(assetOf(kart, "KartSkinTest", "BodyMaterialURI"), qeMd5Hash64("body_2"));
    EXPECT_EQ(assetOf(kart, "KartSkinTest", "NeckMaterialURI"), qeMd5Hash64("neck_2"));
    EXPECT_EQ(assetOf(kart, "KartSkinTest", "DriverBody"), body->object) << "references carry the object's id";
    EXPECT_EQ(assetOf(kart, "KartSkinTest", "DriverHead"), head->object);
    EXPECT_EQ(assetOf(kart, "KartSkinTest", "DriverHelmet"), helmet->object);
    EXPECT_EQ(assetOf(head, "GenericMorpheme", "AnimChildModel"), body->object);
    EXPECT_EQ(assetOf(head, "Morpheme", "network"), qeMd5Hash64("iaid://ixo_package/morpheme/driver_sequences.nmn"));
    EXPECT_EQ(assetOf(head, "Model", "uri"), qeMd5Hash64("head_2"));
    // Reading a map with [] gives 0.0 for an object that was never set, so this check needs a
    // driver other than 0 to prove the call was made.
    EXPECT_EQ(world.controls[head->object], 2.0f) << "the head's network knows its driver";
    EXPECT_EQ(overrideOf(kart, "WorldObject", "transform") != nullptr, true);
    EXPECT_EQ(static_cast<const qevo::QeMatrix4*>(overrideOf(world.find("triggerkart_11"), "WorldObject", "transform")->data())->row[3].x,
              11.0f);
}

TEST_F(KartSpawnTest, TheDriverSelectSettingPicksDriversByPosition)
{
    addPoints(3);
    racer(0, 0);
    racer(1, 1);
    racer(2, 2, 4);
    // Entries are matched to grid positions, and both decimal and hexadecimal are read: position 0
    // gets driver 3 and position 1 gets 0x10, which is 16. Position 2 has no entry.
    spawn(false, 0, "3,0x10");
    EXPECT_EQ(intOf(world.find("triggerkart"), "Kart", "driverIndex"), 3);
    EXPECT_EQ(intOf(world.find("triggerkart_1"), "Kart", "driverIndex"), 16);
    EXPECT_EQ(intOf(world.find("triggerkart_2"), "Kart", "driverIndex"), 4) << "unset entries keep the player's";
}

TEST_F(KartSpawnTest, PlayersWithoutDriversGetTheLowestFreeOnes)
{
    addPoints(3);
    racer(0, 0, 0);
    Player& second = racer(1, 1);
    Player& third = racer(2, 2);
    spawn();
    // The pick is written back to the player and not just used for the spawn. Driver 0 is taken by
    // the first racer, so the next two get 1 and 2.
    EXPECT_EQ(second.driverChoice, 1);
    EXPECT_EQ(third.driverChoice, 2);
    EXPECT_EQ(intOf(world.find("triggerkart_2"), "Kart", "driverIndex"), 2);
}

TEST_F(KartSpawnTest, ComputerDriversGetTheAITemplate)
{
    addPoints(2);
    racer(0, 0, 0);
    // racer() leaves the kind alone, so it can be set before or after that call.
    players.getPlayer(1)->setKind(Player::eTypeAI);
    racer(1, 1, 1);
    spawn();
    const Spawn* human = world.find("triggerkart");
    const Spawn* computer = world.find("triggerkart_1");
    EXPECT_EQ(human->templateName, "SpawnableKart");
    EXPECT_EQ(computer->templateName, "SpawnableKartAI");
    // Both karts must carry aiOverride, false as well as true; a missing override would be a null
    // dereference here.
    EXPECT_FALSE(*static_cast<const bool*>(overrideOf(human, "Kart", "aiOverride")->data()));
    EXPECT_TRUE(*static_cast<const bool*>(overrideOf(computer, "Kart", "aiOverride")->data()));
}

TEST_F(KartSpawnTest, MirroredRacersButNotTheGhost)
{
    addPoints(1);
    racer(0, 0, 3); // driver 3 is female
    // Race mode 8 is what adds the ghost: one racer gives two sets, the racer's at index 0 and the
    // ghost's at index 1.
    spawn(true, 8);
    const Spawn* kart = world.find("triggerkart");
    EXPECT_EQ(assetOf(kart, "Model", "uri"), qeMd5Hash64("kart_m.model"));
    EXPECT_EQ(assetOf(kart, "KartSkinTest", "BodyMaterialURI"), qeMd5Hash64("fbody_3"));
    EXPECT_EQ(assetOf(world.find("driver"), "Model", "uri"), qeMd5Hash64("body_female_m"));
    EXPECT_EQ(assetOf(world.find("driverhead"), "Model", "uri"), qeMd5Hash64("mhead_3"));
    EXPECT_EQ(assetOf(world.find("driverhelmet"), "Model", "uri"), qeMd5Hash64("helmet_m"));
    EXPECT_FALSE(spawner.isMirrored()) << "cleared after the grid";
    ASSERT_EQ(spawner.getSpawnedCount(), 2u) << "the racer and the time-trial ghost";
    const SpawnedSet& ghost = spawner.getSpawned(1);
    // The ghost takes the next number after the single racer, so its helmet is driverhelmet_1.
    const Spawn* ghostHelmet = world.find("driverhelmet_1");
    ASSERT_NE(ghostHelmet, nullptr);
    EXPECT_EQ(assetOf(ghostHelmet, "Model", "uri"), qeMd5Hash64("helmet"));
    EXPECT_EQ(ghost.objects[SPAWN_HELMET], ghostHelmet->object);
    const Spawn* ghostObject = nullptr;
    const Spawn* ghostBody = nullptr;
    // The ghost's kart and body are found by the handles in its SpawnedSet, which also shows that
    // the set holds objects the world really handed out.
    for (const Spawn& s : world.spawns) {
        if (s.object == ghost.objects[SPAWN_KART])
            ghostObject = &s;
        if (s.object == ghost.objects[SPAWN_BODY])
            ghostBody = &s;
    }
    ASSERT_TRUE(ghostObject && ghostBody);
    EXPECT_EQ(ghostObject->templateName, "SpawnableGhost");
    EXPECT_EQ(assetOf(ghostObject, "Model", "uri"), qeMd5Hash64("kart.model")) << "the ghost drives the player's own kart, unmirrored";
    EXPECT_EQ(assetOf(ghostBody, "Model", "uri"), qeMd5Hash64("body_female"));
    // A ghost refers to its body through GhostComponent, where a racer's kart does so through
    // KartSkinTest.
    EXPECT_EQ(assetOf(ghostObject, "GhostComponent", "DriverBody"), ghostBody->object);
}

TEST_F(KartSpawnTest, AChosenGenderWinsOverTheDriversOwn)
{
    addPoints(1);
    Player& p = racer(0, 0, 3); // driver 3 is female
    // Without this flag chosenGender would not count, and driver 3 would get the female body. A
    // chosen gender of 0 gives the male one.
    p.genderChosen = true;
    p.chosenGender = 0;
    spawn();
    EXPECT_EQ(assetOf(world.find("driver"), "Model", "uri"), qeMd5Hash64("body_male"));
    // The material follows the chosen gender as well: body_3 and not fbody_3.
    EXPECT_EQ(assetOf(world.find("triggerkart"), "KartSkinTest", "BodyMaterialURI"), qeMd5Hash64("body_3"));
}

TEST_F(KartSpawnTest, ADriverOutsideTheCollectionSpawnsNothing)
{
    addPoints(2);
    // The collection ends at driver 19. Unlike kNoDriver, an index past it is not swapped for a
    // free driver; the place stays empty and is not counted.
    racer(0, 0, 40);
    racer(1, 1, 0xFFFE);
    spawn();
    EXPECT_TRUE(world.spawns.empty());
    EXPECT_EQ(spawner.getSpawnedCount(), 0u);
}

TEST_F(KartSpawnTest, DespawnAllLeavesNoObject)
{
    addPoints(4);
    for (uint32_t i = 0; i < 4; ++i)
        racer(i, i, i);
    spawn(false, 8);
    // The driver's set is handed on to the kart call, while the head call gets no set, so both
    // ways of showing front-end pieces are live before the clean-up.
    SpawnedSet* preview = spawner.showFrontEndDriver(5, points[0].transform, nullptr, true);
    ASSERT_NE(preview, nullptr);
    spawner.showFrontEndKart(5, points[0].transform, preview);
    spawner.showFrontEndHead(6, points[0].transform, nullptr);
    // Four racers of four pieces make 16, so anything above that comes from the ghost or the
    // front-end pieces, which despawnAll must clear too.
    EXPECT_GT(world.live.size(), 16u);
    spawner.despawnAll();
    EXPECT_TRUE(world.live.empty());
    EXPECT_EQ(spawner.getSpawnedCount(), 0u);
}

TEST_F(KartSpawnTest, AModelSetDespawnsWhatItHolds)
{
    // Needs no spawn point, since the transform is passed in. With no set given, the returned one
    // holds just the kart, and its other pieces stay 0.
    SpawnedSet* set = spawner.showFrontEndKart(1, points[0].transform, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->objects[SPAWN_KART], 0u);
    EXPECT_EQ(set->objects[SPAWN_BODY], 0u);
    spawner.despawnModelSet(*set);
    // The handles are reset along with the despawn, so the set no longer names objects that are
    // gone.
    for (SpawnedObject object : set->objects)
        EXPECT_EQ(object, 0u);
    EXPECT_TRUE(world.live.empty());
}

TEST_F(KartSpawnTest, SpawnPointsStayInGridOrder)
{
    const uint32_t order[] = {5, 1, 9, 0};
    for (uint32_t i : order)
        ASSERT_EQ(spawner.addSpawnPoint(&points[i]), QE_OK);
    // Index 12 lies above those of the fixture's points. The call reports QE_ENOATTR and still
    // keeps the point, as the count below shows: 4 + 1 + 7 = 12.
    KartSpawnComponent far;
    far.gridIndex = 12;
    EXPECT_EQ(spawner.addSpawnPoint(&far), qevo::QE_ENOATTR) << "appended at the end";
    for (uint32_t i : {2u, 3u, 4u, 6u, 7u, 8u, 10u})
        ASSERT_EQ(spawner.addSpawnPoint(&points[i]), QE_OK);
    EXPECT_EQ(spawner.getSpawnPointCount(), 12u);
    // Point 11 was left out until now, so it is refused for lack of room and not as a duplicate.
    EXPECT_EQ(spawner.addSpawnPoint(&points[11]), qevo::QE_ENOMEM) << "full: dropped";
    spawner.removeSpawnPoint(&far); // it goes before the system
    // Racers at positions 0 .. 3 stand on points 0 .. 3, whatever order they came in.
    for (uint32_t i = 0; i < 4; ++i)
        racer(i, i, i);
    spawn();
    // Point 3 was the seventh to be added, yet the racer at position 3 stands on it, as its x of
    // 3.0 shows.
    EXPECT_EQ(static_cast<const qevo::QeMatrix4*>(overrideOf(world.find("triggerkart_3"), "WorldObject", "transform")->data())->row[3].x,
              3.0f);
}

TEST_F(KartSpawnTest, SpawnPointsJoinWhenActiveAndLeaveWhenNot)
{
    // A point reaches the spawner through this pointer, so it has to be set before onActivate.
    points[4].system = &spawner;
    points[2].system = &spawner;
    ASSERT_EQ(points[4].onActivate(), QE_OK);
    ASSERT_EQ(points[2].onActivate(), QE_OK);
    EXPECT_EQ(spawner.getSpawnPointCount(), 2u);
    ASSERT_EQ(points[4].onDeactivate(), QE_OK);
    EXPECT_EQ(spawner.getSpawnPointCount(), 1u);
    ASSERT_EQ(points[2].onDeactivate(), QE_OK);
    EXPECT_EQ(spawner.getSpawnPointCount(), 0u);
    EXPECT_EQ(points[2].system, &spawner) << "it joins again at its next activation";
}

TEST_F(KartSpawnTest, TheBodyModelByGenderAndMirror)
{
    EXPECT_EQ(spawner.driverBodyAssetId(false), qeMd5Hash64("body_male"));
    EXPECT_EQ(spawner.driverBodyAssetId(true), qeMd5Hash64("body_female"));
}

TEST(KartSpawnBody, AnAbsentValueIsTheEmptyText)
{
    dbtest::ContentValues empty;
    // Loads a value that has nothing to do with drivers, so the lookup runs against game values
    // without any driver_info entry.
    empty.load({"unrelated int 1\n"});
    // Neither initialised nor attached: the body lookup works without the pools, store or world.
    KartSpawnSystem fresh;
    EXPECT_EQ(fresh.driverBodyAssetId(true), qeMd5Hash64(""));
}
