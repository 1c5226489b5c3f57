// The content store: load order, class queries through the type chain, names, and the databases
// system's builds and releases.
#include "databases/DatabaseStore.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/BuyableDatabaseEntry.h"
#include "databases/CareerChampionship.h"
#include "databases/DatabasesSystem.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_values/GameValue.h"
#include "runtime/source/databases/DatabaseTestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;

namespace {

// The classes are written in a different order from the one the store loads them in, so the
// expected lists show that the load order does not come from the text. Within a class the records
// do keep their written order, as kart_a and kart_b show.
const char kBuyables[] = "collection buyable buyable_skidmarks\n  record skid_a\n  end\nend\n"
                         "collection buyable buyable_kart\n  record kart_a\n    cost int 5\n  end\n  record kart_b\n  end\nend\n"
                         "collection buyable buyable_horn\n  record horn_a\n  end\nend\n"
                         "collection buyable buyable_headwear\n  record hat_a\n  end\nend\n"
                         "collection buyable buyable_boost_vfx\n  record boost_a\n  end\nend\n"
                         "collection buyable buyable_hub_backdrop\n  record hub_a\n  end\nend\n"
                         "collection buyable buyable_banner_set\n  record set_a\n  end\nend\n";

// oval appears twice with different name fields, so a test can tell which of the two records an
// answer came from.
const char kTracks[] = "collection tracks Track\n"
                       "  record oval\n    name string first\n  end\n"
                       "  record figure8\n  end\n"
                       "  record oval\n    name string second\n  end\n"
                       "end\n";

const LocalisedTextLookup kNoTexts = {nullptr, nullptr};

// Walks by index until getAt returns null, so it also lists entries that repeat a name, which
// count() and find() do not show.
std::vector<std::string> names(const DatabaseStore& store, const qevo::QeObjectTypeInfo* type)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; DatabaseEntry* e = store.getAt(type, i); ++i)
        out.push_back(e->getName());
    return out;
}

} // namespace

TEST(DatabaseStore, WithoutValuesItIsEmpty)
{
    dbtest::ContentValues values;
    values.load({""});
    qetest::QeTestPool pool;
    {
        // The inner block ends the store's life before the live count is read; without it the
        // store's own memory could still be counted.
        DatabaseStore store(pool, kNoTexts);
        EXPECT_EQ(store.getAt(&TrackDatabaseEntry::typeInfo, 0), nullptr);
        EXPECT_EQ(store.count(&TrackDatabaseEntry::typeInfo), 0u);
        EXPECT_EQ(store.find(&TrackDatabaseEntry::typeInfo, "oval"), nullptr);
        EXPECT_EQ(store.indexOf(&TrackDatabaseEntry::typeInfo, "oval"), -1);
        EXPECT_EQ(store.getAt(&DatabaseEntry::typeInfo, 0), nullptr);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(DatabaseStore, ClassQueriesFollowTheTypeChainInLoadOrder)
{
    dbtest::ContentValues values;
    values.load({kBuyables, kTracks});
    qetest::QeTestPool pool;
    {
        DatabaseStore store(pool, kNoTexts);
        // skid_a is written first but loaded last. Asking for the base class gathers its derived
        // classes into a single list in load order.
        EXPECT_EQ(names(store, &BuyableDatabaseEntry::typeInfo),
                  (std::vector<std::string>{"kart_a", "kart_b", "hat_a", "boost_a", "horn_a", "hub_a", "set_a", "skid_a"}));
        EXPECT_EQ(names(store, &BuyableHornDatabaseEntry::typeInfo), (std::vector<std::string>{"horn_a"}));
        // The root class lists everything the store holds: the 8 buyables, then the 3 tracks, with
        // the repeated oval included.
        EXPECT_EQ(names(store, &DatabaseEntry::typeInfo),
                  (std::vector<std::string>{"kart_a", "kart_b", "hat_a", "boost_a", "horn_a", "hub_a", "set_a", "skid_a",
                                            "oval", "figure8", "oval"}));
        // These classes have no records in the data; such a query gives an empty result and not an
        // error.
        for (const qevo::QeObjectTypeInfo* unlockable :
             {&UnlockableDatabaseEntry::typeInfo, &UnlockableKartDatabaseEntry::typeInfo, &UnlockableHornDatabaseEntry::typeInfo}) {
            EXPECT_EQ(store.getAt(unlockable, 0), nullptr);
            EXPECT_EQ(store.count(unlockable), 0u);
        }
        const BuyableDatabaseEntry* horn =
            static_cast<const BuyableDatabaseEntry*>(store.find(&BuyableDatabaseEntry::typeInfo, "horn_a"));
        ASSERT_NE(horn, nullptr);
        EXPECT_EQ(horn->getBuyableKind(), 3u);
        // Indices count within the list of the class asked for: 7 is the last of the eight
        // buyables, skid_a, and 0 is kart_a with its cost of 5.
        EXPECT_EQ(static_cast<const BuyableDatabaseEntry*>(store.getAt(&BuyableDatabaseEntry::typeInfo, 7))->getBuyableKind(), 6u);
        EXPECT_EQ(static_cast<const BuyableDatabaseEntry*>(store.getAt(&BuyableDatabaseEntry::typeInfo, 0))->cost->asInt(), 5);
    }
    EXPECT_EQ(pool.getLiveCount(), 0) << "every entry and list goes back";
}

TEST(DatabaseStore, TheFirstOfANameKeepsIt)
{
    dbtest::ContentValues values;
    values.load({kTracks});
    qetest::QeTestPool pool;
    DatabaseStore store(pool, kNoTexts);
    const qevo::QeObjectTypeInfo* tracks = &TrackDatabaseEntry::typeInfo;
    EXPECT_EQ(names(store, tracks), (std::vector<std::string>{"oval", "figure8", "oval"}));
    // count() gives distinct names, 2, while getAt reaches three entries. A loop bounded by
    // count() would miss the last one, so walk until null instead.
    EXPECT_EQ(store.count(tracks), 2u) << "names in the map";
    const TrackDatabaseEntry* oval = static_cast<const TrackDatabaseEntry*>(store.find(tracks, "oval"));
    ASSERT_NE(oval, nullptr);
    EXPECT_STREQ(oval->getTrackName(), "first");
    EXPECT_EQ(store.indexOf(tracks, "oval"), 0);
    EXPECT_EQ(store.indexOf(tracks, "figure8"), 1);
    EXPECT_EQ(store.indexOf(tracks, "missing"), -1);
    // The second oval can be reached by index only, since find() and indexOf() stop at the first
    // of that name.
    EXPECT_STREQ(static_cast<const TrackDatabaseEntry*>(store.getAt(tracks, 2))->getTrackName(), "second");
    EXPECT_EQ(store.getAt(tracks, 3), nullptr) << "at the size";
}

TEST(DatabaseStore, AFailingPoolSkipsRecordsAndLeaksNothing)
{
    dbtest::ContentValues values;
    values.load({kBuyables, kTracks});
    // Each round lets the pool run out at a different point, from an immediate failure up to a
    // budget of 78, so the build is interrupted at many stages.
    for (int budget = 0; budget < 80; budget += 3) {
        qetest::QeTestPool pool;
        pool.failAfter(budget);
        {
            DatabaseStore store(pool, kNoTexts);
            const uint32_t kept = uint32_t(names(store, &DatabaseEntry::typeInfo).size());
            // 11 is the full content, 8 buyables and 3 tracks; a failing pool may give fewer but
            // never more. Only a complete store is required to report no skipped records.
            EXPECT_LE(kept, 11u);
            if (kept == 11u) {
                EXPECT_EQ(store.getSkippedCount(), 0u);
            }
        }
        // The store is gone by now, so whatever a partly finished build took must have been given
        // back as well.
        EXPECT_EQ(pool.getLiveCount(), 0) << "budget " << budget;
    }
}

TEST(DatabasesSystem, EachValuesChangeBuildsAStoreAndShutdownReleasesThemAll)
{
    EXPECT_STREQ(DatabasesSystem::typeInfo.getShortName(), "DatabasesSystem");
    EXPECT_EQ(DatabasesSystem::typeInfo.getParent(), &GameSubsystem::typeInfo);
    {
        // No memory contexts are set here, so initialise reports an error and a later values
        // change has to be harmless.
        DatabasesSystem missing;
        EXPECT_EQ(missing.initialise(), qevo::QE_EFAULT);
        missing.onGameValuesChanged();
        EXPECT_EQ(missing.getStore(), nullptr) << "no pool, nothing built";
        EXPECT_EQ(missing.active, 0);
    }

    dbtest::ContentValues values;
    values.load({kTracks});
    dbtest::DatabasesHeap heap;
    // Read before initialise, so the comparison at the end covers what the system itself takes as
    // well as its stores and lists.
    const uint32_t freeBefore = heap.pool()->getFreeBytes();
    DatabasesSystem system;
    system.setMemoryContexts(&heap.table);
    ASSERT_EQ(system.initialise(), qevo::QE_OK);
    // Initialising builds nothing: the store, the career list and the active state appear with the
    // first values change.
    EXPECT_EQ(system.getStore(), nullptr);
    EXPECT_EQ(system.active, 0);

    system.onGameValuesChanged();
    DatabaseStore* first = system.getStore();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(system.getCareerChampionshipList(), nullptr);
    EXPECT_EQ(system.active, 1);
    const TrackDatabaseEntry* kept = static_cast<const TrackDatabaseEntry*>(first->getAt(&TrackDatabaseEntry::typeInfo, 0));
    ASSERT_NE(kept, nullptr);

    // Two more changes make three stores in all. getStore moves on to a new one, while the earlier
    // ones are kept so that pointers already handed out stay valid. The price is memory that grows
    // with each change until shutdown.
    system.onGameValuesChanged();
    system.onGameValuesChanged();
    EXPECT_NE(system.getStore(), first);
    EXPECT_STREQ(kept->getTrackName(), "first") << "entries of an earlier store stay usable";
    EXPECT_EQ(first->count(&TrackDatabaseEntry::typeInfo), 2u);

    // Shutdown releases every store together, so from here on first and kept point at released
    // memory and must not be used.
    EXPECT_EQ(system.shutdown(), qevo::QE_OK);
    EXPECT_EQ(system.getStore(), nullptr);
    EXPECT_EQ(system.getCareerChampionshipList(), nullptr);
    EXPECT_EQ(heap.pool()->getFreeBytes(), freeBefore) << "every store and list built is released";
}
