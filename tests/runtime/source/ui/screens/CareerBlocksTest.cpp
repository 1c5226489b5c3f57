// The career hub's game values over the project's 32 championships: each slot's name and the
// lead's lock or medal, the selection in the highlighted slot, the trophy tally, the selected
// championship's first event on the card, and every block withdrawn with the object.
#include "ui/CareerBlocks.h"

#include "databases/CareerChampionship.h"
#include "databases/DatabaseStore.h"
#include "game_event_structure/ChampionshipRecords.h"
#include "game_event_structure/ProfileComponents.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/ui/screens/BoundTextBlock.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

// Builds the championship list from the project's values and gives each test the text source for
// its event card. The bound-data registry is shared by the whole process, so the fixture starts it
// only when nobody else has, and shuts down only what it started. Tests publish a CareerBlocks,
// hand it the list and profiles, then read the results back by block name through the registry, as
// a layout would.
struct CareerHubBlocks : ::testing::Test {
    void SetUp() override
    {
        // Remembered for TearDown, so that a registry started elsewhere is left running.
        ownInit = !registry().isInitialised();
        if (ownInit) {
            ASSERT_EQ(registry().init(registryPool), qevo::QE_OK);
        }
        values.loadProject();
        store = std::make_unique<game::DatabaseStore>(storePool, game::LocalisedTextLookup{nullptr, nullptr});
        list = std::make_unique<game::CareerChampionshipList>(pool, *store);
        // Returns the key itself as the text, so the card's blocks show keys and the tests need no
        // localisation table.
        sources.text = [](void*, const char* key) -> const char* { return key; };
    }
    void TearDown() override
    {
        // The list goes first, then the registry drops what is no longer used, and only then may
        // it shut down. The registry's pool is a member, so the shutdown has to come before the
        // fixture is destroyed.
        list.reset();
        registry().collectUnused();
        if (ownInit)
            registry().shutdown();
    }
    static qevo::QeUIBoundDataRegistry& registry() { return qevo::qeUIBoundDataRegistry(); }
    // Appends the slot number to the block's prefix, so "career_name_" and 7 read "career_name_7".
    static std::string slot(const char* block, uint32_t n) { return uitest::boundText((block + std::to_string(n)).c_str()); }

    // The pools are declared before the store and the list. Members are destroyed in reverse
    // order, so the pools outlive what was built on them.
    qetest::QeTestPool registryPool;
    qetest::QeTestPool pool;
    qetest::QeTestPool storePool;
    dbtest::ContentValues values;
    std::unique_ptr<game::DatabaseStore> store;
    std::unique_ptr<game::CareerChampionshipList> list;
    game::EventCardSources sources;
    bool ownInit = false;
};

} // namespace

TEST_F(CareerHubBlocks, TheSlotsShowTheChampionshipsAroundTheSelectionWithTheLeadsLocksAndMedals)
{
    ASSERT_EQ(list->size(), 32u);
    // The profiles are declared outside the inner scope because the blocks are given pointers to
    // them and must not outlive them.
    game::CareerProfileComponent career;
    game::ExperienceProfileComponent experience;
    // Gold in the first championship, silver in the third, the second open without a medal.
    career.getRecord(0)->bestPosition = 1;
    career.getRecord(1)->locked = 0;
    career.getRecord(2)->locked = 0;
    career.getRecord(2)->bestPosition = 2;
    // Opened without a medal for the later step that selects index 9, where the highlighted slot
    // must then show an empty medal text.
    career.getRecord(9)->locked = 0;
    // Grades 3, 2 and 1 add up as points: 10 x 3 + 5 x 2 + 1 x 1 = 41, the left side of the tally.
    for (int32_t i = 0; i < 16; ++i)
        experience.addTrophy(i, i < 10 ? 3 : i < 15 ? 2 : 1);
    {
        ui::CareerBlocks blocks;
        ASSERT_EQ(blocks.publish(), qevo::QE_OK);
        blocks.take(*list, &career, &experience, sources);
        EXPECT_EQ(blocks.getCount(), 32u);
        EXPECT_EQ(uitest::boundText("career_trophy_tally"), "41 / 90") << "10 gold, 5 silver and 1 bronze";
        struct Slot {
            uint32_t slot;
            std::string name, medal;
        };
        // Slot 1 is the highlight, so slot n shows championship selection + n - 1. With selection
        // 0, slot 0 would need index -1 and stays empty, while slot 7 shows index 6. Index 1 is
        // open without a medal and shows no text; index 3 was never unlocked and shows "Locked".
        const Slot firstShown[] = {{0, "", ""},
                                   {1, list->getAt(0)->getName(), "Gold"},
                                   {2, list->getAt(1)->getName(), ""},
                                   {3, list->getAt(2)->getName(), "Silver"},
                                   {4, list->getAt(3)->getName(), "Locked"},
                                   {7, list->getAt(6)->getName(), "Locked"}};
        for (const Slot& expected : firstShown) {
            EXPECT_EQ(slot("career_name_", expected.slot), expected.name) << expected.slot;
            EXPECT_EQ(slot("career_medal_", expected.slot), expected.medal) << expected.slot;
        }
        EXPECT_FALSE(blocks.isLocked(0));
        EXPECT_TRUE(blocks.isLocked(3));
        // Index 32 is one past the last championship, 31. It answers locked, so a caller need not
        // check the range first.
        EXPECT_TRUE(blocks.isLocked(32)) << "past the championships";
        EXPECT_EQ(uitest::boundText("card_race_mode"), blocks.getCardText(0));
        // The comparison above would also hold if both texts were empty, so this makes sure the
        // card was filled.
        EXPECT_NE(blocks.getCardText(0)[0], '\0') << "the first championship's first event";

        qevo::QeSelection* selection = registry().find("career_championships");
        ASSERT_NE(selection, nullptr);
        EXPECT_EQ(selection->count(), 32u);
        // The index is set on the registry's selection, not on the blocks; refresh() then carries
        // it into the slots. With 9 selected, slots 0, 1 and 7 show indexes 8, 9 and 15.
        selection->setIndex(9);
        blocks.refresh();
        EXPECT_EQ(slot("career_name_", 0), list->getAt(8)->getName()) << "the one before the selection";
        EXPECT_EQ(slot("career_name_", 1), list->getAt(9)->getName()) << "the selection in the highlight";
        EXPECT_EQ(slot("career_medal_", 1), "") << "the tenth championship is open";
        EXPECT_EQ(slot("career_name_", 7), list->getAt(15)->getName());
        // The last championship: slot 2 would need index 32, so it must be cleared rather than
        // keep the name from the selection before.
        selection->setIndex(31);
        blocks.refresh();
        EXPECT_EQ(slot("career_name_", 1), list->getAt(31)->getName());
        EXPECT_EQ(slot("career_name_", 2), "") << "nothing past the last championship";
    }
    // The blocks were destroyed at the end of the scope above, so neither their texts nor the
    // selection may still be found by name.
    EXPECT_EQ(uitest::boundText("career_name_0"), "<none>") << "withdrawn with the object";
    EXPECT_EQ(registry().find("career_championships"), nullptr);
}

TEST_F(CareerHubBlocks, WithoutACareerEveryChampionshipIsLockedAndTheTallyIsNone)
{
    ui::CareerBlocks blocks;
    ASSERT_EQ(blocks.publish(), qevo::QE_OK);
    // Both profiles may be null. The tally keeps its total of 90, which therefore does not come
    // from the experience profile.
    blocks.take(*list, nullptr, nullptr, sources);
    EXPECT_EQ(uitest::boundText("career_trophy_tally"), "0 / 90");
    for (uint32_t i = 0; i < blocks.getCount(); ++i)
        EXPECT_TRUE(blocks.isLocked(i)) << i;
    EXPECT_EQ(slot("career_medal_", 1), "Locked");
}

// Every key the card of a career championship's first event asks for has its English text.
TEST_F(CareerHubBlocks, EveryCardTextOfTheCareerHasItsEnglish)
{
    // Static so that the lambda below can reach it without a capture. It outlives one run of the
    // test, hence the clear() that follows.
    static std::set<std::string> asked;
    asked.clear();
    // Replaces the fixture's text source with one that also records each key. It has to be in
    // place before take() receives the sources.
    sources.text = [](void*, const char* key) -> const char* {
        asked.insert(key);
        return key;
    };
    game::CareerProfileComponent career;
    ui::CareerBlocks blocks;
    blocks.take(*list, &career, nullptr, sources);
    ASSERT_EQ(blocks.publish(), qevo::QE_OK);
    qevo::QeSelection* shown = registry().find("career_championships");
    ASSERT_NE(shown, nullptr);
    // Each championship is selected in turn, so the card asks for the keys of every first event,
    // not just those of the starting selection.
    for (uint32_t i = 0; i < list->size(); ++i) {
        shown->setIndex(i);
        blocks.refresh();
    }
    const std::string english = qetest::readFile(qetest::sourcePath("data/localisation/language_eng.txt"));
    // With no keys recorded the loop below would check nothing and still pass.
    ASSERT_FALSE(asked.empty());
    for (const std::string& key : asked) {
        // An empty key has no line of its own in the language file, so it is skipped.
        if (!key.empty()) {
            // The line break before the key and the "=" after it make the whole key match; a
            // longer key that merely contains it does not count.
            EXPECT_NE(english.find("\n" + key + "="), std::string::npos) << key;
        }
    }
}
