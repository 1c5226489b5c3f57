// The entry classes read from their records: medal times and their localised overrides, event
// options, championships, career championships, banner packs, items and definitions.
#include "databases/AchievementDatabaseEntry.h"
#include "databases/BannerDatabaseEntries.h"
#include "databases/BuyableDatabaseEntry.h"
#include "databases/CareerChampionship.h"
#include "databases/ChampionshipDatabaseEntry.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabaseValueReads.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "databases/EventDatabaseEntry.h"
#include "databases/KartInfoDatabaseEntry.h"
#include "databases/PPDefinitionDatabaseEntry.h"
#include "databases/RaceEventSettings.h"
#include "databases/SkidmarksDatabaseEntry.h"
#include "databases/TimeTextParse.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_values/GameValue.h"
#include "runtime/source/databases/DatabaseTestValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace game;

namespace {

// Several references point at nothing on purpose: e_missing, p_missing and kart9 have no record.
// The lower-case "race" and "random" are deliberate too, as they must not match a known name.
// Record order matters, because the slogan, picture and driver tests select by index: a record
// inserted in the middle shifts their cases.
const char kContent[] =
    "collection tracks Track\n"
    "  record oval\n    name string Oval\n    gold_trophy_time intlist 2,0,0\n    silver_trophy_time intlist 2,10,500\n"
    "    leaderboard_id int 7\n    default_lap_count int 4\n    override_id string oval_ui\n    dlc_entry string pack_a\n  end\n"
    "  record bare\n    name string Bare\n  end\n"
    "end\n"
    "collection dlc_catalogue dlc_entry\n  record pack_a\n    bitFlags int 6\n  end\nend\n"
    "collection events EventTemplate\n"
    "  record e_full\n    Track string oval\n    RaceMode string race\n    grid_order string random\n"
    "    damage_options string \"DOUBLE DAMAGE\"\n    powerup_options string \"SuperLongPowerupOptionSet\"\n"
    "    rush_hour int 1\n    mirror_mode int 0\n    lap_count_or_points_to_win int 5\n  end\n"
    "  record e_bare\n    Track string oval\n    RaceMode string \"Time Trial\"\n    grid_order string None\n  end\n"
    "end\n"
    "collection eventmodes RaceMode\n  record \"Time Trial\"\n    Name string TT\n    special string MirrorMode\n  end\nend\n"
    "collection championships ChampionshipTemplate\n"
    "  record cup\n    Name string \"Cup\"\n    text_a string lng_a\n    text_b string lng_b\n    coins intlist 10,20,30\n"
    "    collection EventReference\n      record r0\n        Event string e_full\n      end\n"
    "      record r1\n        Event string e_missing\n      end\n      record r2\n        Event string e_bare\n      end\n    end\n"
    "  end\n"
    "  record nocoins\n    Name string \"No coins\"\n  end\n"
    "end\n"
    "collection career.Championships Championship\n  record c0\n    ChampionshipReference string cup\n  end\nend\n"
    "collection slogans slogan\n  record s_a\n    name string Fast\n  end\nend\n"
    "collection banner_pics banner_pic\n  record p_a\n    texture_overide string tex_a\n  end\n  record p_b\n  end\nend\n"
    "collection banners BannersPack\n"
    "  record pack\n    collection BannerPictureReference\n      record x0\n        banner_pic string p_a\n      end\n"
    "      record x1\n        banner_pic string p_missing\n      end\n      record x2\n        banner_pic string p_b\n      end\n"
    "    end\n  end\nend\n"
    "collection buyable buyable_horn\n  record horn\n  end\nend\n"
    "collection buyable buyable_skidmarks\n  record skids\n  end\nend\n"
    "collection skidmarks skidmarks\n  record plain\n    material_iaid string iaid://skid\n  end\nend\n"
    "collection unlocks.unlockables.Achievements Achievement\n  record a0\n    steam_id int 12\n  end\n  record a1\n  end\nend\n"
    "collection driver_info DriverInfo\n  record d0\n    Name string Dee\n    IsFemale bool true\n"
    "    collection KartReference\n      record k0\n        KartReference string kart0\n      end\n    end\n  end\n"
    "  record d1\n  end\n"
    "  record d2\n    collection KartReference\n      record k0\n        KartReference string kart1\n      end\n    end\n  end\n"
    "  record d3\n    collection KartReference\n      record k0\n        KartReference string kart9\n      end\n    end\n  end\n"
    "end\n"
    "collection kart_info KartInfo\n  record kart0\n    Name string Standard\n  end\n  record kart1\n  end\nend\n"
    "collection postprocess_definitions Definition\n  record Boost_High\n    Duration float 2.5\n  end\nend\n";

// Localised texts the track entries see.
const char* lookupText(void* context, const char* key)
{
    // The context is the fixture's own text map, passed to the store by address. A missing key
    // gives null, which lets a track fall back to its game values. The returned pointer belongs to
    // the map's string and lasts only as long as that entry is unchanged.
    const auto* texts = static_cast<const std::map<std::string, std::string>*>(context);
    auto it = texts->find(key);
    return it != texts->end() ? it->second.c_str() : nullptr;
}

// SetUp loads the values but builds no store, so a test can fill the texts first and then call
// build(). Before that call the store pointer is null and find() must not be used.
struct EntryFixture : ::testing::Test {
    void SetUp() override { values.load({kContent}); }
    DatabaseStore& build()
    {
        store = std::make_unique<DatabaseStore>(pool, LocalisedTextLookup{&lookupText, &texts});
        return *store;
    }
    template <class T>
    const T* find(const char* name)
    {
        // The cast holds because the query is made with T's own type info, so a hit is a T or a
        // class derived from it. A name that is not found comes back as null.
        return static_cast<const T*>(store->find(&T::typeInfo, name));
    }
    // Member order is part of the setup: destruction runs in reverse, so the store goes first,
    // while the texts, the pool and the values it was built with still exist.
    dbtest::ContentValues values;
    qetest::QeTestPool pool;
    std::map<std::string, std::string> texts;
    std::unique_ptr<DatabaseStore> store;
};

} // namespace

// Success depends on finding two colons, not on finding digits: "::" and "a:b:c" succeed with
// three zeros, while "1:23" fails.
TEST(TimeText, ReadsThreePartsAfterTwoColons)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t m, s, ms;
    };
    // Each part is read as a leading number: in " 2: 5:7x" the blanks before the digits are
    // skipped and the x after the 7 is ignored. In "1:2:3:4" the text after the third colon plays
    // no part.
    static const Case cases[] = {
        {"1:23:456", true, 1, 23, 456},   {" 2: 5:7x", true, 2, 5, 7}, {"::", true, 0, 0, 0},
        {"1:23", false, 0, 0, 0},         {"123", false, 0, 0, 0},     {"", false, 0, 0, 0},
        {nullptr, false, 0, 0, 0},        {"a:b:c", true, 0, 0, 0},    {"1:2:3:4", true, 1, 2, 3},
    };
    for (const Case& c : cases) {
        // Starting from 9 shows that the outputs are written on failure as well: a rejected text,
        // even a null one, leaves zeros and not the caller's old values.
        uint32_t m = 9, s = 9, ms = 9;
        EXPECT_EQ(qeParseTimeText(c.text, &m, &s, &ms), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(ms, c.ms);
    }
}

TEST_F(EntryFixture, TrackTimesComeFromTwoColonTextsElseTheValues)
{
    // The key is made from the name field, "Oval", and not from the record name "oval". The text
    // gives 1 * 60000 + 23 * 1000 + 456 = 83456 ms, and it replaces the record's 2,0,0, which
    // would be 120000.
    texts["Oval_gold"] = "1:23:456";
    // With a single colon this text does not parse, so silver comes from the record's 2,10,500:
    // 120000 + 10000 + 500 = 130500 ms.
    texts["Oval_silver"] = "9:99";
    build();
    const TrackDatabaseEntry* oval = find<TrackDatabaseEntry>("oval");
    ASSERT_NE(oval, nullptr);
    EXPECT_EQ(oval->getTrophyTimeMs(0), 83456u) << "the localised gold text wins";
    EXPECT_EQ(oval->getTrophyTimeMs(1), 130500u) << "one colon: the game value";
    EXPECT_EQ(oval->getTrophyTimeMs(2), 0u) << "no bronze value reads as 0";
    // An index past the three trophies reads as 0, the same answer as a trophy without a time.
    EXPECT_EQ(oval->getTrophyTimeMs(3), 0u);
    EXPECT_STREQ(oval->getTrackName(), "Oval");
    EXPECT_STREQ(oval->getOverrideId(), "oval_ui");
    EXPECT_EQ(oval->getLeaderboardId(), 7);
    EXPECT_EQ(oval->getDefaultLapCount(), 4);
    // The flags are not in the track record: its dlc_entry names pack_a, and the 6 is that
    // record's bitFlags. A track without a dlc_entry, like the bare one below, has flags 0.
    EXPECT_EQ(oval->getContentFlags(), 6u);
    const TrackDatabaseEntry* bare = find<TrackDatabaseEntry>("bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getContentFlags(), 0u);
    EXPECT_STREQ(bare->getOverrideId(), "");
    EXPECT_EQ(bare->getTrophyTimeMs(0), 0u);
}

// Reads the options first from the entries and then through DatabaseEventSettings, the form that
// also resolves the race mode and its event mode record. The full record covers odd spellings and
// an overlong text, the bare one missing fields.
TEST_F(EntryFixture, EventOptionsAndTheirSettings)
{
    build();
    const EventDatabaseEntry* full = find<EventDatabaseEntry>("e_full");
    const EventDatabaseEntry* bare = find<EventDatabaseEntry>("e_bare");
    ASSERT_NE(full, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(full->damageOption, 2) << "damage names ignore case";
    EXPECT_EQ(full->gridOrder, 1) << "\"random\" is not \"Random\": the preset stays";
    EXPECT_STREQ(full->powerupOptions, "SuperLongPoweru") << "cut to 15 characters";
    // rush_hour is the one modifier field with a non-zero value in this record, and it shows up as
    // modifier 6; mirror_mode is present but 0, so being present does not set a modifier.
    EXPECT_TRUE(full->modifiers[6]);
    EXPECT_FALSE(full->modifiers[0]);
    EXPECT_EQ(full->lapsOrPoints, 5);
    // "None" is a known grid order with a number of its own, 3, and so differs from the preset 1
    // that an unmatched name leaves.
    EXPECT_EQ(bare->gridOrder, 3);
    EXPECT_STREQ(bare->powerupOptions, "") << "no power-up options";
    EXPECT_EQ(bare->lapsOrPoints, 0) << "no lap field";

    DatabaseEventSettings settings(pool, *full);
    EXPECT_EQ(settings.getRaceMode(), 9) << "\"race\" in lower case is no mode";
    EXPECT_STREQ(settings.getTrackName(), "oval");
    EXPECT_FALSE(settings.hasModifier(7));
    EXPECT_TRUE(settings.hasModifier(6));
    EXPECT_EQ(settings.getKartClass(), 3);
    // The record has one field for both, lap_count_or_points_to_win, so the two getters give the
    // same number, here 5.
    EXPECT_EQ(settings.getLapCount(), settings.getPointsToWin());
    EXPECT_EQ(store->indexOfEventTrack(settings), 0);
    // A mode without a record still gives a mode object with an empty name, so callers can read it
    // without a null check.
    ASSERT_NE(settings.getEventMode(), nullptr);
    EXPECT_STREQ(settings.getEventMode()->name, "") << "no \"race\" record in \"eventmodes\"";

    DatabaseEventSettings timeTrial(pool, *bare);
    // The mode name does two jobs: it maps to number 8, and it is the record name looked up in
    // "eventmodes", where Name gives "TT" and the special text "MirrorMode" reads as 1.
    EXPECT_EQ(timeTrial.getRaceMode(), 8);
    EXPECT_STREQ(timeTrial.getEventMode()->name, "TT");
    EXPECT_EQ(timeTrial.getEventMode()->special, 1);
}

TEST(RaceModeNames, TablesAndCustomEvents)
{
    // The match is exact, including case: "Race" is mode 0, while "race" and null both give 9, the
    // value for no mode. In the other direction a number out of range, such as 12 or 99, gives the
    // name or label of Race and not an error.
    EXPECT_EQ(raceModeFromName("race"), 9u);
    EXPECT_EQ(raceModeFromName("Race"), 0u);
    EXPECT_EQ(raceModeFromName("Time Trial"), 8u);
    EXPECT_EQ(raceModeFromName(nullptr), 9u);
    EXPECT_STREQ(raceModeName(12), "Race");
    EXPECT_STREQ(raceModeName(3), "Catch The Trophy");
    EXPECT_STREQ(raceModeLabelKey(99), "lng_racemode_race");
    EXPECT_EQ(raceModeFromLabelKey("lng_racemode_gates"), 5u);
    // A team count of 0 stands for both "no teams" (mode 0) and an invalid mode (5 or -1). The
    // label key is what tells them apart, so the cases check both functions together.
    const struct {
        int32_t mode;
        uint32_t teams;
        const char* key;
    } teams[] = {{0, 0, "lng_lobbyscreen_teams_count_none"}, {1, 2, "lng_lobbyscreen_teams_2"},
                 {4, 6, "lng_lobbyscreen_teams_6"},         {5, 0, "-INVALID-"},
                 {-1, 0, "-INVALID-"}};
    for (const auto& t : teams) {
        EXPECT_EQ(mapTeamMode(t.mode), t.teams) << t.mode;
        EXPECT_STREQ(raceModeTeamLabelKey(t.mode), t.key) << t.mode;
    }

    // Only a track and a mode are given, so the other getters below show the presets. The name has
    // 43 characters and is cut to 31.
    CustomChampionshipEvent custom("a_track_name_that_is_longer_than_thirty_one", 4);
    EXPECT_EQ(strlen(custom.getTrackName()), 31u);
    EXPECT_EQ(custom.getRaceMode(), 4);
    EXPECT_EQ(custom.getGridOrder(), 2);
    EXPECT_EQ(custom.getDamageOption(), 0);
    EXPECT_STREQ(custom.getPowerupOptions().text, "Standard");
    // An event is given seven modifiers, indices 0 to 6, so the last round asks one past the end
    // and must get false too.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_FALSE(custom.hasModifier(i));
    EXPECT_EQ(custom.getLapCount(), 3);
    EXPECT_EQ(custom.getPointsToWin(), 50000);
    EXPECT_EQ(custom.getKartClass(), 3);
    // Unlike the settings read from a record, a custom event has no event mode at all, so code
    // that handles both kinds has to allow for null here.
    EXPECT_EQ(custom.getEventMode(), nullptr);
}

TEST_F(EntryFixture, ChampionshipsAndTheCareerList)
{
    build();
    const ChampionshipDatabaseEntry* cup = find<ChampionshipDatabaseEntry>("cup");
    ASSERT_NE(cup, nullptr);
    EXPECT_STREQ(cup->displayName, "Cup");
    ASSERT_EQ(cup->eventNames.size(), 3u);
    // The entry keeps the event names as written and does not check them: e_missing stays in the
    // list, and it is the career list below that looks the events up.
    EXPECT_STREQ(cup->eventNames.begin()[1], "e_missing");
    EXPECT_EQ(cup->coins[0], 10);
    EXPECT_EQ(cup->coins[2], 30);
    const ChampionshipDatabaseEntry* none = find<ChampionshipDatabaseEntry>("nocoins");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->coins[0] + none->coins[1] + none->coins[2], 0) << "missing coins read as 0";
    EXPECT_EQ(none->eventNames.size(), 0u);

    // The list is built from the career records: c0 refers to "cup", so the name and texts it
    // shows are the cup's and not its own record name.
    CareerChampionshipList list(pool, *store);
    ASSERT_EQ(list.size(), 1u);
    const CareerChampionship* career = list.getAt(0);
    ASSERT_NE(career, nullptr);
    EXPECT_STREQ(career->getName(), "Cup");
    EXPECT_STREQ(career->getTextA(), "lng_a");
    // Leaving out e_missing closes the gap: e_bare is third in the entry's names but event 1 here,
    // with mode 8. An index into eventNames therefore cannot be used for getEvent.
    ASSERT_EQ(career->getEventCount(), 2u) << "the missing event is left out";
    EXPECT_EQ(career->getEvent(0)->getRaceMode(), 9);
    EXPECT_EQ(career->getEvent(1)->getRaceMode(), 8);
    EXPECT_EQ(career->getEvent(2), nullptr);
    EXPECT_EQ(list.getAt(1), nullptr);
}

TEST_F(EntryFixture, ItemsBannersDriversAndDefinitions)
{
    build();
    const BannerPackDatabaseEntry* pack = find<BannerPackDatabaseEntry>("pack");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->slogans.size(), 0u) << "no slogan references";
    ASSERT_EQ(pack->pictures.size(), 3u);
    EXPECT_EQ(pack->pictures.begin()[0], find<BannerPicutreDatabaseEntry>("p_a"));
    // Pictures keep their places, in contrast to the career events: the unknown p_missing leaves a
    // null at index 1 so that p_b stays at 2. Code that walks this list has to check each pointer.
    EXPECT_EQ(pack->pictures.begin()[1], nullptr) << "a missing picture keeps null";
    EXPECT_EQ(pack->pictures.begin()[2], find<BannerPicutreDatabaseEntry>("p_b"));
    EXPECT_STREQ(find<BannerPicutreDatabaseEntry>("p_a")->texture, "tex_a");
    EXPECT_STREQ(find<SlogansDatabaseEntry>("s_a")->text, "Fast");

    // The query uses the base class, and the kind comes from the record's class: buyable_horn
    // gives 3 and buyable_skidmarks gives 6.
    EXPECT_EQ(find<BuyableDatabaseEntry>("horn")->getBuyableKind(), 3u);
    EXPECT_EQ(find<BuyableDatabaseEntry>("skids")->getBuyableKind(), 6u);
    EXPECT_STREQ(find<SkidmarksDatabaseEntry>("plain")->materialIaid->asText(), "iaid://skid");
    EXPECT_EQ(find<AchievementDatabaseEntry>("a0")->platformAchievementId, 12);
    EXPECT_EQ(find<AchievementDatabaseEntry>("a1")->platformAchievementId, 0);

    const DriverInfoDatabaseEntry* dee = find<DriverInfoDatabaseEntry>("d0");
    ASSERT_NE(dee, nullptr);
    EXPECT_STREQ(dee->name->asText(), "Dee");
    EXPECT_TRUE(dee->isFemale->asBool());
    ASSERT_EQ(dee->kartNames.size(), 1u);
    EXPECT_STREQ(dee->kartNames.begin()[0], "kart0");
    EXPECT_EQ(find<DriverInfoDatabaseEntry>("d1")->kartNames.size(), 0u);
    EXPECT_STREQ(static_cast<const KartInfoDatabaseEntry*>(store->getAt(&KartInfoDatabaseEntry::typeInfo, 0))->name->asText(),
                 "Standard");

    const PPDefinitionDatabaseEntry* boost = find<PPDefinitionDatabaseEntry>("Boost_High");
    ASSERT_NE(boost, nullptr);
    EXPECT_EQ(boost->getDuration()->asFloat(), 2.5f);
    // getValue still returns a usable pointer for a field the record lacks. What is null is the
    // payload behind it, so that is the thing to test for presence.
    EXPECT_EQ(boost->getValue(45)->getPayload(), nullptr) << "absent fields are empty handles";
    // Names are found by position, so inserting or reordering fields changes what these indices
    // mean.
    EXPECT_STREQ(PPDefinitionDatabaseEntry::fieldName(7), "Tone mapping.Eye Adaption");
    EXPECT_STREQ(PPDefinitionDatabaseEntry::fieldName(38), "RadialBlur.Blur stepMin");
    EXPECT_EQ(find<PPDefinitionDatabaseEntry>("Boost_Low"), nullptr);
}

TEST_F(EntryFixture, TheChosenSloganAndBannerReadTheirRecordsByIndex)
{
    build();
    UnlockablesProfileComponent unlockables;
    // There is one slogan and two pictures, so slogan 1 and banner 2 are the first indices past
    // the end. A bad index gives null, while a record that exists but has no texture gives an
    // empty text; the two must stay distinct.
    const struct {
        int32_t slogan, banner;
        const char* text;
        const char* picture;
    } cases[] = {
        {0, 0, "Fast", "tex_a"},
        {1, 2, nullptr, nullptr}, // past the tables
        {-1, -1, nullptr, nullptr},
        {0, 1, "Fast", ""},       // a picture record without a texture
    };
    for (const auto& c : cases) {
        // Selecting stores just the index and accepts -1 or a value past the table. The range is
        // checked when the text is read, against the store passed in.
        unlockables.selectSlogan(c.slogan);
        unlockables.selectBanner(c.banner);
        const char* text = getSelectedSloganText(unlockables, *store);
        const char* picture = getSelectedBannerPicture(unlockables, *store);
        // Whether the result is null is compared first, so a missing text fails with its index
        // shown; the contents are compared only when both sides have one.
        EXPECT_EQ(text == nullptr, c.text == nullptr) << c.slogan;
        if (text != nullptr && c.text != nullptr) {
            EXPECT_STREQ(text, c.text);
        }
        EXPECT_EQ(picture == nullptr, c.picture == nullptr) << c.banner;
        if (picture != nullptr && c.picture != nullptr) {
            EXPECT_STREQ(picture, c.picture);
        }
    }
}

// The name is reached in steps: driver index to driver record, its first kart reference to a kart
// record, then that record's name. For driver 0 this is d0, kart0, "Standard". A break at any step
// gives an empty text and not null, as the cases show one by one.
TEST_F(EntryFixture, ThePlayersKartNameIsTheNameOfItsDriversFirstKart)
{
    build();
    const struct {
        int32_t driver;
        const char* name;
    } cases[] = {
        {0, "Standard"},
        {1, ""},                // a driver without karts
        {2, ""},                // a kart record without a name
        {3, ""},                // a kart the store lacks
        {7, ""},                // past the drivers
        {-1, ""},
        {Player::kNoDriver, ""},
    };
    // One player serves all cases and only driverChoice changes, so a good result from the first
    // case must not linger into the later ones.
    Player player(Player::eTypeAI);
    for (const auto& c : cases) {
        player.driverChoice = c.driver;
        EXPECT_STREQ(getDriverKartName(player, *store), c.name) << c.driver;
    }
}

// Counts come from the data: a reference list inside a record stops at its bound.
TEST(DatabaseCounts, AReferenceCountBeyondTheBoundIsCut)
{
    dbtest::ContentValues values;
    // The count values are set directly after records that hold no references. The huge count
    // therefore has no data behind it, and reading has to stop at the bound instead of trusting
    // the number.
    values.load({"collection championships ChampionshipTemplate\n  record cup\n  end\nend\n"
                 "championships.ChampionshipTemplate_0._EventReference_instancecount_ int 2000000000\n"
                 "collection driver_info DriverInfo\n  record d\n  end\nend\n"
                 "driver_info.DriverInfo_0._KartReference_instancecount_ int -5\n"});
    qetest::QeTestPool pool;
    // A null lookup function is allowed when no localised texts are needed.
    DatabaseStore store(pool, LocalisedTextLookup{nullptr, nullptr});
    const ChampionshipDatabaseEntry* cup =
        static_cast<const ChampionshipDatabaseEntry*>(store.find(&ChampionshipDatabaseEntry::typeInfo, "cup"));
    ASSERT_NE(cup, nullptr);
    // The list is as long as the bound although no reference exists: its size follows the capped
    // count, not the references found.
    EXPECT_EQ(cup->eventNames.size(), uint32_t(kMaxDatabaseReferences));
    const DriverInfoDatabaseEntry* driver =
        static_cast<const DriverInfoDatabaseEntry*>(store.find(&DriverInfoDatabaseEntry::typeInfo, "d"));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->kartNames.size(), 0u) << "a negative count reads as none";
}
